/*
 * Holds the help text and the shared steps by which commands report errors and settle on an exit
 * status. Error messages go through reportError, which puts the program's name in front and
 * completes the sentence; the usage and failure reports build on it. Printing and status are kept
 * apart: reportFailure prints and returns a Failure, which exitStatusOf turns into a number.
 * settleOutput can still change a successful status when standard output cannot be flushed.
 */
#include "Usage.h"

#include "ErrorMessage.h"

// A raw string, shown with its line breaks and quotes exactly as they stand here. It starts
// directly after the opening parenthesis, so there is no blank first line, and it ends at the
// first closing parenthesis followed by a double quote, a pair that therefore cannot appear in the
// text. The exit statuses, defaults and times in it are plain words that do not follow the
// constants in the code: a change to one of those, such as the 15 s of database retries, has to be
// made here by hand too.
const char kHelpText[] = R"(Usage: pellumax-cli COMMAND [OPTIONS]

Runs the 16-channel board from a terminal or a script, on the same code as the
Pellumax window. No display is needed.

Commands:
  list [--json]
      The board at the special index -3 and the boards in slots 0-7: product
      ID, name and whether a run can use it, as the device selection dialog
      shows them. --json prints one JSON document.
  run [--device N] [--calibration NAME] [--output PATH] [--limits FILE]
      [--serial TEXT] [--station NAME] [--results FILE|URI]... [--json]
      [--quiet]
      One acquisition as Go does it: 28.8 s, then every sample in Log.csv in
      the current directory. The log's lines and at the end the 16 channels'
      readouts go to standard output; the seconds left go to standard error.
      Before the first call of the run, the place of the report is checked.
      --device N          use the board in slot N (0-7); without it, the board
                          at -3 when it is compatible, as the window chooses
      --calibration NAME  the calibration to load (default ":AUTO:"); not for
                          a board that takes no calibration
      --output PATH       write the report to PATH, or to PATH/Log.csv when
                          PATH is a folder; "-": to standard output (not a
                          terminal), the log's lines then to standard error
      --limits FILE       judge each channel's figures against the JSON limits
                          in FILE, e.g. {"channels": {"3": {"mean": [-1.6, -1.3],
                          "rms": [0.5, 2.5], "minimum": [-5, -4], "maximum":
                          [4, 5], "saturated": false, "flat": false}}}
      --serial TEXT       the unit's serial number, kept in the record: UTF-8
                          text of at most 1,024 bytes
      --station NAME      the station's name in the record (default: the host
                          name)
      --results FILE      append the record of this attempt, whatever its end,
                          to FILE as one JSON line; each FILE given gets it
      --results URI       insert it into a PostgreSQL table instead, e.g.
                          postgresql://user@host/db?table=NAME (default table
                          pellumax_results, made when missing); checked before
                          the run, retried for 15 s at its end; files and
                          databases alike, each target given gets the record
      --json              the record as one JSON document on standard output;
                          the log's lines go to standard error
      -q, --quiet         no seconds left on standard error; all else stays
  inspect FILE... [--json | --format FORMAT] [--png OUT.png] [--limits FILE]
      Check each Log.csv against the report's layout, reading past faults, and
      summarise each channel in volts of the ±5 V range: minimum, maximum,
      mean, RMS of the deviation from the mean, share of samples at either end
      of the range, flat channels. A .zip, .tar.gz, .7z or compressed file is
      read where it is, each .csv in it as ARCHIVE:NAME; "-" is standard input.
      --json           the findings as JSON (a list for several files)
      --format FORMAT  text (the default), json, or csv: one line per channel
                       per file, for a spreadsheet
      --png OUT.png    also draw all 16 channels over the run into OUT.png, the
                       next files into OUT-2.png, ...; "-": standard output
                       (the summary then goes to standard error)
      --limits FILE    judge each file's channels against the limits in FILE,
                       as run --limits does
  trend SOURCE... [--limits FILE] [--since DATE] [--serial GLOB]
      [--all-attempts] [--json | --format FORMAT] [--png OUT.png]
      The trend of each channel's mean, rms, minimum and maximum across units,
      from results files and postgresql:// URIs: the completed runs, the last
      attempt of each serial, in order of start. Per figure: units, mean,
      deviation, lowest, highest; the chart of individuals (centre, control
      limits at 2.66 times the mean moving range, sigma = mean moving range /
      1.128); Cpk (with sigma) and Ppk against --limits; the units that break
      a run rule (beyond 3 sigma; 2 of 3 beyond 2 sigma, 4 of 5 beyond 1 sigma
      on one side; 8 in a row on one side of the centre).
      --since DATE     runs started at DATE (2025-05-01, or a UTC date-time
                       2025-05-01T09:30:00Z) or later
      --serial GLOB    units whose serial matches the shell pattern GLOB
      --all-attempts   every completed attempt, not the last of each serial
      --json, --format FORMAT   as for inspect
      --png OUT.png    the control chart of each figure that has limits or
                       breaks a rule

Options:
  -h, --help     show this help
  --version      show the version
Each option is given once, --results as often as there are files for it.

Exit status:
  0    the run completed and passed its limits (for list, --help and
       --version: they worked)
  1    the board library reported an error; its "Error N ..." line is printed
  2    the report cannot be written, found before the run or at its end, or
       the record cannot be appended to a --results file or stored in its
       database
  3    no usable board at -3 or in any slot, or none in the slot of --device
  4    the run completed but broke its limits; each failure is named
  64   usage error: an unknown command or option, an option given twice, a
       bad value or limits file
  70   any other failure, e.g. "Out of memory." or standard output that
       cannot be written
  129  ended by SIGHUP (the terminal hung up) while the data arrived; no Log.csv
       written
  130  ended by SIGINT (Ctrl-C) while the data arrived; no Log.csv written
  143  ended by SIGTERM while the data arrived; no Log.csv written
inspect's exit status, that of the first file that is not a valid whole run:
  0    every FILE is a valid whole run (and, with --limits, passes them)
  4    a valid file breaks its limits; each failure is named
  65   a file breaks the layout or holds less or more than a whole run
  66   a FILE cannot be read
  73   a picture cannot be written (the summary is still given)
  64   usage error, also a picture that would overwrite a FILE or a limits
       file that cannot be read or used
trend's exit status:
  0    no rule broken and every Cpk at least 1.33, or nothing to judge
  4    a unit breaks a run rule or a figure's Cpk is below 1.33
  66   a SOURCE cannot be read
  73   the picture cannot be written (the figures are still given)
  64   usage error

The board library is libzarnix.so: the simulated board that comes with the
program, or the maker's library when its folder is first on LD_LIBRARY_PATH.
)";

namespace {
// Only a full stop counts as an end. Text that closes with a question mark, a quote or a line
// break still gets a stop added, and so does empty text, which ends with nothing.
bool endsASentence(std::string_view text)
{
    return text.ends_with('.');
}
} // namespace

// Returns a copy with exactly one stop added where it is needed: "Permission denied" becomes
// "Permission denied.", while "Out of memory." comes back unchanged. Empty text becomes a lone
// ".".
std::string asSentence(std::string_view text)
{
    return std::string(text) + (endsASentence(text) ? "" : ".");
}

// Writes one line by the same rule as asSentence, but straight to the stream. The text should come
// without a line break at its end, or the stop would land on a line of its own. Nothing is escaped
// here, so a caller that puts a file name or other outside text into the message has to make it
// fit to show first, as readRuns does with escapedText. The stream's state is not looked at
// afterwards.
void reportError(std::ostream &err, std::string_view text)
{
    err << kProgramName << ": " << text << (endsASentence(text) ? "\n" : ".\n");
}

// Prints the message and then a second line that points to --help. The result is always
// kExitUsage, so that a command can report a bad command line and leave in a single return
// statement.
int reportUsageError(std::ostream &err, std::string_view message)
{
    reportError(err, message);
    err << "Try '" << kProgramName << " --help'.\n";
    return kExitUsage;
}

// Belongs at the very end of a command, after its last write to out, because buffered output may
// fail only when it is flushed, for instance on a full disk.
int settleOutput(std::ostream &out, std::ostream &err, int status)
{
    // The stream tests false also when an earlier write failed, so commands need not check each
    // write themselves.
    if (out.flush())
        return status;
    reportError(err, kOutputNotWritten);
    // Only success is replaced. A run that broke its limits keeps its 4, which tells the caller
    // more than the lost output would, while a 0 becomes the status for other failures.
    return status == kExitCompleted ? kExitOtherFailure : status;
}

// Gives the name and the version with a space between and no line break at the end. The first part
// is made a std::string because two C strings cannot be joined with +.
std::string versionText()
{
    return std::string(kProgramName) + " " + PELLUMAX_VERSION;
}

// Only a file that could not be written has a status of its own. Every other Failure, including a
// kind added later, gets kExitOtherFailure until it is given a case here.
int exitStatusOf(Failure failure)
{
    return failure == Failure::FileNotWritten ? kExitReportFileError : kExitOtherFailure;
}

// To be called inside a catch block, since both the message and the kind are taken from the
// exception being handled. The kind is returned even when the message could not be printed, and
// exitStatusOf turns it into the exit status.
Failure reportFailure(std::ostream &err) noexcept
{
    printFailureMessage(err, currentExceptionMessage());
    return currentFailure();
}

// Must not throw, because it runs while another failure is being handled, and an exception leaving
// a noexcept function would end the process at once.
void printFailureMessage(std::ostream &err, std::string_view message) noexcept
{
    try {
        // Without this test an empty message would be printed as the program's name and a lone
        // stop.
        if (!message.empty())
            reportError(err, message);
    } catch (...) {
        // err's own failure: its state tells, and the exit status still does.
    }
}
