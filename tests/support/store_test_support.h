#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dstree/dstree_command.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_loader.h"
#include "platform/posix/posix_sockets.h"

namespace dsvalcpy::testing_store {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

inline unsigned ModeOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Everything below `folder`: each entry's path relative to it, and a file's bytes (a
// folder's entry is "<folder>", a link's "<link to TARGET>"). Two equal snapshots: nothing was
// created, removed or changed.
inline std::map<std::string, std::string> Snapshot(const std::string& folder,
                                                   const std::string& prefix = "") {
  std::map<std::string, std::string> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat status {};
    ::lstat(path.c_str(), &status);
    if (S_ISLNK(status.st_mode)) {
      char target[4096] = {};
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
      entries[prefix + name] = "<link to " + std::string(target, length > 0 ? length : 0) + ">";
    } else if (S_ISDIR(status.st_mode)) {
      entries[prefix + name] = "<folder>";
      for (auto& [inner, bytes] : Snapshot(path, prefix + name + "/")) entries[inner] = bytes;
    } else {
      entries[prefix + name] = ReadFile(path);
    }
  }
  ::closedir(dir);
  return entries;
}

struct DstreeResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs dstree in-process with `arguments` (the command name is added), standard input
// `input`, and no settings in the environment.
inline DstreeResult Dstree(const std::vector<std::string>& arguments,
                           const std::string& input = "") {
  std::vector<const char*> argv{"dstree"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  platform::posix::PosixFileSystem files;
  platform::posix::PosixModuleLoader modules;
  platform::posix::PosixSockets sockets;
  DstreeResult result;
  result.status = dstree::RunDstree(static_cast<int>(argv.size()), argv.data(), {},
                                    {files, modules, sockets, ""}, in, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The unprivileged user that tests run dstree as when they need someone other than the
// superuser, whom permissions do not stop.
inline constexpr unsigned kOtherUser = 65534;

// Runs dstree in-process as `kOtherUser`, in a child process that has become that user (the
// test must run as the superuser); its results come back through pipes.
inline DstreeResult DstreeAsTheOtherUser(const std::vector<std::string>& arguments,
                                         const std::string& input = "") {
  DstreeResult result;
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 99;
    DstreeResult ran;
    if (::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
      ran = Dstree(arguments, input);
      status = ran.status;
    }
    const bool written =
        ::write(outPipe[1], ran.out.data(), ran.out.size()) ==
            static_cast<ssize_t>(ran.out.size()) &&
        ::write(errPipe[1], ran.err.data(), ran.err.size()) == static_cast<ssize_t>(ran.err.size());
    ::_exit(written ? status : 98);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  const auto drain = [](int fd, std::string& into) {
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
      into.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
  };
  drain(outPipe[0], result.out);
  drain(errPipe[0], result.err);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace dsvalcpy::testing_store
