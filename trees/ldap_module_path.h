#pragma once

#include <filesystem>
#include <string>

#include "platform/module_loader.h"

namespace dsvalcpy::trees {

// Where the LDAP tree's module is, for the executable at `executable` (a path with no
// symbolic links left in it, as ModuleLoader::ExecutablePath gives it): lib/dsvalcpy/ beside the
// executable's bin folder when the module is there (an installed prefix, wherever it was
// moved), else the executable's own folder (the build folder), which is also the path
// returned when neither holds it, so that the failure to load it names a place.
std::string LdapModulePathFor(const std::filesystem::path& executable);

// The same for the running executable, as `modules` finds it; empty when it cannot say.
// No setting can point it elsewhere: whoever may set a run's environment must not be able
// to make it load code of their choosing.
std::string LdapModulePath(platform::ModuleLoader& modules);

}  // namespace dsvalcpy::trees
