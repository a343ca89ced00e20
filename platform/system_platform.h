#pragma once

// This system's implementations of the platform's interfaces, under names that do not say
// which system: what the entry points and the tests that need the real ones construct.
// The one place outside an implementation's own folder that chooses between them.
#if defined(_WIN32)
#include "platform/windows/windows_file_descriptors.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_memory_pages.h"
#include "platform/windows/windows_module_loader.h"
#include "platform/windows/windows_sockets.h"
#else
#include "platform/posix/posix_file_descriptors.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_memory_pages.h"
#include "platform/posix/posix_module_loader.h"
#include "platform/posix/posix_sockets.h"
#endif

namespace dsvalcpy::platform {

#if defined(_WIN32)
using SystemFileDescriptors = windows::WindowsFileDescriptors;
using SystemFileSystem = windows::WindowsFileSystem;
using SystemMemoryPages = windows::WindowsMemoryPages;
using SystemModuleLoader = windows::WindowsModuleLoader;
using SystemSockets = windows::WindowsSockets;
#else
using SystemFileDescriptors = posix::PosixFileDescriptors;
using SystemFileSystem = posix::PosixFileSystem;
using SystemMemoryPages = posix::PosixMemoryPages;
using SystemModuleLoader = posix::PosixModuleLoader;
using SystemSockets = posix::PosixSockets;
#endif

}  // namespace dsvalcpy::platform
