#pragma once

namespace platform {

class ClassRegistry;

// Describes the platform's own classes (views, controls, windows, controllers) in the registry.
void describeAppKitClasses(ClassRegistry& registry);

} // namespace platform
