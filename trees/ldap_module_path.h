#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/module_loader.h"

namespace dsvalcpy::trees {

// Where the LDAP tree's module is, for the executable at `executable` (a path with no
// symbolic links left in it, as ModuleLoader::ExecutablePath gives it; '/' or, on Windows,
// '\' between its names): lib/dsvalcpy/ beside the executable's bin folder when a regular
// file of the module's name is there (an installed prefix, wherever it was moved), else the
// executable's own folder (the build folder, and the folder a Windows zip unpacks to),
// which is also the path returned when neither holds it, so that the failure to load it
// names a place. `files` answers what is there.
std::string LdapModulePathFor(const std::string& executable, platform::FileSystem& files);

// The same for the running executable, as `modules` finds it; empty when it cannot say.
// No setting can point it elsewhere: whoever may set a run's environment must not be able
// to make it load code of their choosing.
std::string LdapModulePath(platform::ModuleLoader& modules, platform::FileSystem& files);

}  // namespace dsvalcpy::trees
