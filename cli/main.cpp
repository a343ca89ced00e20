#include "cli/command_line.h"
#include "directory/standard_output.h"
#include "directory/steady_process_clock.h"

int main(int argc, char** argv) {
  // The process clock counts from here, the start of the process.
  dsvalcpy::directory::SteadyProcessClock clock;
  dsvalcpy::directory::StandardOutput output;
  dsvalcpy::cli::SyncRequest request;
  int status = dsvalcpy::cli::ParseCommandLine(argc, argv, output, request);
  output.Flush();
  return status;
}
