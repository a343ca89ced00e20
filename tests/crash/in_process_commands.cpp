/*
 * Runs the two command-line programs inside the test process, on a file system the caller hands
 * in, and returns their status and text as an Outcome. Both build an argument vector and tell the
 * caller when the result leaves, but at different moments: RunDsvalcpy at each piece of output as
 * it is written, RunDstreeCommand once, after the command has returned.
 */
#include "tests/crash/in_process_commands.h"

#include <memory>
#include <sstream>

#include "cli/command_line.h"
#include "client/tree_client_library.h"
#include "directory/run_platform.h"
#include "dstree/dstree_command.h"
#include "platform/posix/posix_memory_pages.h"
#include "platform/posix/posix_module_loader.h"
#include "platform/posix/posix_sockets.h"
#include "sync/run_sync.h"
#include "tests/fakes/captured_output.h"
#include "tests/fakes/fake_clock.h"
#include "trees/tree_choice.h"

namespace dsvalcpy::testing_crash {
namespace {

// Standard output kept in memory, telling each write as it comes.
class TellingOutput final : public platform::Output {
 public:
  explicit TellingOutput(const std::function<void()>& written) : written_(written) {}
  void Write(std::string_view text) override {
    captured_.Write(text);
    // Empty text is no result. An empty function is skipped because calling one would throw.
    if (!text.empty() && written_) written_();
  }
  void Flush() override { captured_.Flush(); }
  const std::string& Text() const { return captured_.Text(); }

 private:
  // A reference, so the caller's function must outlive this output.
  const std::function<void()>& written_;
  fakes::CapturedOutput captured_;
};

// The pointers lead into `arguments`, which must stay alive and unchanged while the vector is in
// use. Two arguments give a size of 3, the command's name included.
std::vector<const char*> ArgumentVector(const char* command,
                                        const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{command};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return argv;
}

}  // namespace

Outcome RunDsvalcpy(const std::vector<std::string>& arguments, const std::string& storePath,
                    platform::FileSystem& files, const std::function<void()>& resultLeaves) {
  const std::vector<const char*> argv = ArgumentVector("dsvalcpy", arguments);
  TellingOutput output(resultLeaves);
  Outcome outcome;
  sync::SyncRequest request;
  outcome.status =
      cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), output, request);
  // Any other status from the parser is the outcome as it stands, and no store is opened.
  if (outcome.status == 0) {
    trees::RunSettings settings;
    settings.tree = storePath;
    // Declared before the client, so that they are destroyed after it.
    platform::posix::PosixModuleLoader modules;
    platform::posix::PosixSockets sockets;
    platform::posix::PosixMemoryPages pages;
    fakes::FakeClock clock;
    // A store is chosen: the LDAP module's path is never used.
    client::TreeClientLibrary client(
        trees::ChooseTreeOpener(settings, {files, modules, sockets}, ""));
    const directory::RunPlatform platform{{client.Descriptors(), clock, output, pages}, client};
    outcome.status = sync::RunSync(platform, request);
  }
  // Read after the block, when the client is already gone, so that anything written up to then is
  // included.
  outcome.out = output.Text();
  return outcome;
}

Outcome RunDstreeCommand(const std::vector<std::string>& arguments, const std::string& storePath,
                         platform::FileSystem& files, const std::function<void()>& resultLeaves) {
  // The store's option goes ahead of the caller's arguments. `all` has to be a variable of its
  // own, since argv points into its strings.
  std::vector<std::string> all{"--tree", storePath};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const std::vector<const char*> argv = ArgumentVector("dstree", all);
  // Empty input: a command that reads it meets the end at once.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  // A store is named: the LDAP module is never loaded.
  platform::posix::PosixModuleLoader modules;
  platform::posix::PosixSockets sockets;
  outcome.status = dstree::RunDstree(static_cast<int>(argv.size()), argv.data(), {},
                                     {files, modules, sockets, ""}, in, out, err);
  // Told whatever the status and even without output, since the exit status is a result too. File
  // operations made during the run therefore come before it.
  if (resultLeaves) resultLeaves();
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

}  // namespace dsvalcpy::testing_crash
