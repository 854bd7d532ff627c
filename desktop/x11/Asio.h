#pragma once

// Boost 1.74's Asio headers use std::exchange without including <utility>; GCC 12 in C++20 mode
// does not bring it in on its own.
#include <utility>

#include <boost/asio.hpp>
