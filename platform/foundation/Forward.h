#pragma once

// Forward declarations of the foundation library, and the error types it shares with every layer.

#include "base/Result.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

using base::Error;
using base::Result;

class Bundle;
class Clock;
class Coding;
class FileManager;
class KeyedArchiver;
class KeyedUnarchiver;
class ObservationToken;
class PlistValue;
class PreferencesFile;
class RealClock;
class RunLoop;
class StringsFile;
class Task;
class UserDefaults;
class UserDefaultsController;
class VirtualClock;
struct Date;
struct Uid;

using Data = std::vector<std::uint8_t>;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;

} // namespace platform
