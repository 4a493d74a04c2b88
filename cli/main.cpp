#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <sstream>

#include "base/kinds.h"
#include "cli/check_command.h"
#include "cli/cut_command.h"
#include "cli/failure_lines.h"
#include "cli/preview_command.h"
#include "cli/run_command.h"
#include "cli/watch_command.h"

// Each subcommand lives in its own file and registers itself here.
int main(int argc, char** argv) {
  // Past a file-size limit a write must fail (EFBIG) and be reported as "Stream write error";
  // SIGXFSZ would otherwise kill the program mid-run.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app("Cut fixed rectangles out of " + orvandel::PageKindCaptions() + " page images in bulk.",
               "orvandel-split");
  app.set_version_flag("--version", "orvandel-split " ORVANDEL_VERSION);
  app.require_subcommand(1);

  int exit_code = 0;
  orvandel::AddCheckCommand(app, exit_code);
  orvandel::AddCutCommand(app, exit_code);
  orvandel::AddPreviewCommand(app, exit_code);
  orvandel::AddRunCommand(app, exit_code);
  orvandel::AddWatchCommand(app, exit_code);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success);
  } catch (const CLI::ParseError& error) {
    // The parser's text may quote an argument, which may hold any bytes.
    std::ostringstream text;
    app.exit(error, std::cout, text);
    std::cerr << orvandel::EscapedLines(text.str());
    return 2;
  }
  return exit_code;
}
