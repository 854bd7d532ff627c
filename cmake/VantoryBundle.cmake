# The application bundle and the desktop's programs as an installation. The bundle is
# assembled in the build tree by resources/, app/ and lampwick/ (Info.plist, the string tables
# and images, MacOS/Vantory and MacOS/Lampwick); this installs it with desktop-sim, the daemon
# and the simulated application, which find each other in bin/ and the bundle beside bin/.
install(DIRECTORY ${VANTORY_APP_BUNDLE_DIR} DESTINATION . USE_SOURCE_PERMISSIONS)
install(TARGETS desktop-sim desktop-daemon simapp defaults RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/desktop/display/assets/ DESTINATION share/vantory/display)
