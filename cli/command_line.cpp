#include "cli/command_line.h"

#include <cstring>

#include "sync/printable_name.h"

namespace dsvalcpy::cli {

void PrintUsage(platform::Output& output) {
  output.Write("DSVALCPY v1.0 for NDS -- Synchronizes NDS Object attribute values\n");
  output.Write("                         from a command line.\n");
  output.Write("\nNote: Objects must be the same class type.\n");
  output.Write("\nUsage:\n");
  output.Write("\n  DSVALCPY SourceObj DestObj Class\n");
  output.Write("\n  SourceObj --  Distinguished name of the NDS object to sync from.\n");
  output.Write("  DestObj --    Distinguished name of the NDS object to sync to.\n");
  output.Write("  /? Help --    Displays Help.\n");
  output.Write("\n  Examples:\n");
  output.Write("    DSVALCPY .SourceObj.OU.O .DestObj.OU.O Class\n");
  output.Write("    DSVALCPY .Tamsk.OU.O Velder.OU.O Title\n");
  output.Write("    DSVALCPY Pollex Rudmer \"Telephone Number\"\n");
  output.Write("    DSVALCPY Caddow Glimmerby \"Login Script\"\n");
}

int ParseCommandLine(int argumentCount, const char* const* argumentVector, platform::Output& output,
                     sync::SyncRequest& request) {
  // The command name comes first; everything after the third name is ignored.
  if (argumentCount < 4) {
    PrintUsage(output);
    return 1;
  }

  struct Field {
    const char* argument;
    char* field;
    const char* description;
  };
  const Field fields[] = {
      {argumentVector[1], request.sourceName, "Source object name"},
      {argumentVector[2], request.destinationName, "Destination object name"},
      {argumentVector[3], request.attributeName, "Attribute name"},
  };

  // Every name is measured before any is copied, so a refused request is left as it was.
  constexpr std::size_t kLongestName = sync::kNameFieldBytes - 1;
  for (const Field& name : fields) {
    if (std::strlen(name.argument) > kLongestName) {
      platform::Print(output, "Error! %s is longer than %zu characters.\n", name.description,
                      kLongestName);
      return 1;
    }
  }
  // A name is printed in the run's one line; a control byte in it could end that line and
  // begin one the command never wrote. Such a name is refused, shown with its control bytes
  // escaped, before any directory call can see it.
  for (const Field& name : fields) {
    if (sync::HoldsControlByte(name.argument)) {
      platform::Print(output, "Error! %s holds a control character: \"%s\".\n", name.description,
                      sync::PrintableName(name.argument).c_str());
      return 1;
    }
  }
  for (const Field& name : fields) {
    std::memcpy(name.field, name.argument, std::strlen(name.argument) + 1);
  }
  return 0;
}

}  // namespace dsvalcpy::cli
