find_package(PkgConfig REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(simdjson 3 REQUIRED)

# Image files from bundles and users' paths are decoded by libraries made for untrusted input:
# libpng and libjpeg-turbo.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# stb ships as headers under /usr/include/stb; only its PNG writer is used (the demo's icons
# and the tests' images), never its decoder.
find_path(STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb REQUIRED)
add_library(stb_image_write INTERFACE)
target_include_directories(stb_image_write SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# The allocator of the two processes on the path from a key press to a shown bar, Vantory and the
# desktop daemon: both build and free thousands of small JSON values per opening of a bar, which
# jemalloc serves faster than the C library's allocator. The sanitizers bring their own
# allocator, so those builds keep the C library's.
add_library(vantory_allocator INTERFACE)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=address")
  find_library(JEMALLOC_LIBRARY NAMES jemalloc libjemalloc.so.2)
  if(JEMALLOC_LIBRARY)
    # Named even though nothing calls into it by name: it replaces malloc and free.
    target_link_libraries(vantory_allocator INTERFACE -Wl,--no-as-needed ${JEMALLOC_LIBRARY} -Wl,--as-needed)
    target_sources(vantory_allocator INTERFACE ${CMAKE_CURRENT_LIST_DIR}/AllocatorConfiguration.cpp)
  else()
    message(STATUS "jemalloc not found: Vantory and the daemon use the C library's allocator")
  endif()
endif()

if(VANTORY_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
