/*
 * Turns the dry-run setting into the run's options, and gives the run a function that sorts syntax
 * ids into the forms a preview can show.
 */
#include "cli/run_options.h"

#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "sync/printable_name.h"

namespace dsvalcpy::cli {

sync::ValueForm ValueFormOf(std::uint32_t syntaxId) {
  // Asked first, so a syntax that counts as text never reaches the switch below.
  if (client::IsTextSyntax(syntaxId)) return sync::ValueForm::kText;
  switch (syntaxId) {
    case client::kSyntaxInteger:
      return sync::ValueForm::kInteger;
    case client::kSyntaxOctetString:
      return sync::ValueForm::kOctets;
    case client::kSyntaxStream:
      return sync::ValueForm::kStream;
    default:
      return sync::ValueForm::kOther;
  }
}

int ReadRunOptions(const trees::RunSettings& settings, platform::Output& output,
                   sync::RunOptions& options) {
  // Set before the setting is checked, so it is filled in even when the setting is refused.
  options.valueFormOf = ValueFormOf;
  if (!settings.dryRun || settings.dryRun->empty()) {
    options.dryRun = false;
    return 0;
  }
  if (*settings.dryRun == "1") {
    options.dryRun = true;
    return 0;
  }
  platform::Print(output,
                  "Error! DSVALCPY_DRY_RUN is \"%s\": 1 asks for a preview, unset it for a real "
                  "run.\n",
                  sync::PrintableName(*settings.dryRun).c_str());
  return 1;
}

}  // namespace dsvalcpy::cli
