// The wording of what goes wrong in loading the dictionary and in converting an input:
// every such line on standard error is made here, from the report the dictionary or the
// conversion left. A load's own wording is the library's (library/load_message.h), which
// its loaders share.
#include "driver/problem_wording.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/process_start.h"

namespace wordgrist {

namespace {

// Formats both ids as bare numbers, such as "1000:100", with no lookup of account names, so an id
// without an account is worded like any other.
std::string Owner(uid_t uid, gid_t gid) {
  return std::to_string(uid) + ":" + std::to_string(gid);
}

// In place with a suffix: the backup could not be made, and so the input is as outcome says.
void ReportBackupRefused(const std::string& subject, int error, const std::string& input,
                         const char* outcome) {
  // One line names two files: the subject is the backup, with the system's reason, and the end
  // says what became of the input.
  ReportProblem(subject, "the original cannot be kept here: " + SystemReason(error) + "; " +
                             FileSubject(input) + " " + outcome);
}

// Why an output judged unsafe was not written.
std::string UnsafeReason(const OutputDetails& details) {
  // There is no default label: kChanged, kNone and a value outside the list all leave the switch
  // for the general reason below it, so a string is returned whatever the report holds.
  switch (details.unsafe) {
    case UnsafeOutput::kOthersLink:
      return "the symbolic link " + FileSubject(details.link) +
             " is another user's, in a sticky world-writable directory; not followed";
    case UnsafeOutput::kOthersFifo:
      return "is another user's FIFO in a sticky world-writable directory; not written";
    case UnsafeOutput::kOthersFile:
      return "is another user's file in a sticky world-writable directory; not replaced";
    case UnsafeOutput::kChangedMeanwhile:
      return "was replaced or written by another program while it was being converted; left "
             "as it now is, not converted";
    case UnsafeOutput::kChanged:
    case UnsafeOutput::kNone:
      break;
  }
  return "changed while it was being opened; not written";
}

}  // namespace

void ReportLoad(const LoadReport& load, const DictionaryPaths& paths, bool wrongParameters) {
  // Any file value other than kPairs and kKeys selects the replacements path. A new kind of
  // dictionary file would need its own branch, or the test below would look at the wrong path.
  const std::string& path = load.file == DictionaryFile::kPairs  ? paths.pairs
                            : load.file == DictionaryFile::kKeys ? paths.keys
                                                                 : paths.replacements;
  // All three conditions are needed to stay silent: a named file that cannot be opened still gets
  // its line after wrong parameters, and so does an empty path when the parameters were right.
  if (load.issue == LoadIssue::kOpenFailed && wrongParameters && path.empty()) return;
  const LoadMessage message = DescribeLoad(load, paths);
  // An empty reason prints nothing, so DescribeLoad decides whether a load gets a line.
  if (!message.reason.empty()) ReportProblem(message.subject, message.reason);
}

void ReportConversion(const ConversionReport& report, const std::string& input,
                      const std::string& output, const std::vector<std::string>& readFiles) {
  const OutputDetails& details = report.output;
  // The output, or in place with a backup the backup the issue is about.
  const std::string target = FileSubject(details.inBackup ? details.backup : output);
  // Each case ends in a return, since one report yields one line at most. An issue without a case
  // would end the function silently, so a new one needs its wording added here.
  switch (report.issue) {
    case ConversionIssue::kNone:
      return;
    case ConversionIssue::kOpenInput:
      ReportProblem(FileSubject(input), SystemReason(report.error, "cannot be opened"));
      return;
    case ConversionIssue::kReadInput:
      ReportProblem(FileSubject(input), SystemReason(report.error, "cannot be read"));
      return;
    case ConversionIssue::kSameFile:
      ReportProblem(FileSubject(input), "is its own output " + FileSubject(output) + "; skipped");
      return;
    case ConversionIssue::kOpenOutput:
      // Tested first because with inBackup the error belongs to the backup, and the wording below
      // would blame the output. Returning the call is valid, as both functions return void.
      if (details.inBackup)
        return ReportBackupRefused(target, report.error, input, "not converted");
      // Where the directory exists but refused the temporary, the output itself may be
      // writable: say so, or "Permission denied" would send the user to the wrong file.
      ReportProblem(FileSubject(output),
                    details.temporaryFailed && report.error != ENOENT && report.error != ENOTDIR
                        ? "no temporary file can be made beside it: " + SystemReason(report.error)
                        : SystemReason(report.error, "cannot be created"));
      return;
    case ConversionIssue::kOutOfMemory:
      ReportProblem(FileSubject(input), "not converted: the dictionary does not fit in memory");
      return;
    case ConversionIssue::kNoBuffers:
      ReportProblem(FileSubject(input),
                    "not converted: out of memory for the conversion's buffers");
      return;
    case ConversionIssue::kWriteOutput:
      if (details.inBackup)
        return ReportBackupRefused(target, report.error, input, "left as it was");
      ReportProblem(FileSubject(output), SystemReason(report.error, "cannot be written"));
      return;
    case ConversionIssue::kNotRegular:
      // A descriptor of 0 or more means that the input's name stands for a descriptor; a negative
      // one leaves the wording for other inputs that are not regular files.
      ReportProblem(FileSubject(input),
                    details.descriptor >= 0
                        ? "names a descriptor, not a file; not converted in place"
                        : "is not a regular file; not converted in place");
      return;
    case ConversionIssue::kEngine:
      // The subject is the setting, not the input, because the refusal stops the whole run.
      ReportProblem("WORDGRIST_ENGINE", report.detail + "; nothing converted");
      return;
    case ConversionIssue::kReadByRun:
      // details.guarded is an index into readFiles, so the names must come in the order the files
      // were guarded; at() throws std::out_of_range for an index past the end. The subject is
      // target because the backup may be what would overwrite the file.
      ReportProblem(target, "would overwrite " + readFiles.at(details.guarded) +
                                ", which this run reads; " + FileSubject(input) + " not converted");
      return;
    case ConversionIssue::kClosedDescriptor:
      ReportProblem(FileSubject(output), NotOpenReason(details.descriptor));
      return;
    case ConversionIssue::kUnsafeOutput:
      // Another user's file is the one replaced: the backup, when there is one.
      ReportProblem(details.unsafe == UnsafeOutput::kOthersFile ? target : FileSubject(output),
                    UnsafeReason(details));
      return;
  }
}

void ReportNoKeys(const std::string& dictionary) {
  ReportProblem(FileSubject(dictionary), kNoKeyReason);
}

void ReportNeedMask(const std::string& output) {
  ReportProblem(FileSubject(output), "several input files need an output mask holding '*'");
}

void ReportSameInput(const std::string& input, const std::string& earlier) {
  ReportProblem(FileSubject(input),
                "is the same file as the earlier input " + FileSubject(earlier) + "; skipped");
}

void ReportOutputTaken(const std::string& input, const std::string& output, const std::string& by) {
  ReportProblem(FileSubject(input), "its output " + FileSubject(output) +
                                        " is already the output of " + FileSubject(by) +
                                        "; not converted");
}

void ReportNotOpen(const std::string& input, int fd) {
  ReportProblem(FileSubject(input), NotOpenReason(fd));
}

void ReportNoNameForMask(const std::string& mask) {
  ReportProblem(
      "-", "standard input has no file name for the mask " + FileSubject(mask) + "; not converted");
}

void ReportKeptPath(const std::string& input, const std::string& problem) {
  // The problem is printed as it comes, so it has to read on from the input's name and carry no
  // final punctuation.
  ReportProblem(FileSubject(input), problem + "; not converted");
}

// The three checks are independent, so one replacement can print up to three warnings, in the
// order ownership, set-ID bits, ACL.
void ReportReplacementWarnings(const OutputDetails& details, const std::string& output) {
  if (details.ownerLost || details.groupLost) {
    // At least one flag is set here, so a clear groupLost means that the owner alone was lost.
    const char* what = !details.groupLost   ? "owner"
                       : !details.ownerLost ? "group"
                                            : "owner and group";
    // Both pairs are printed whole even if one half is unchanged: with only the owner lost, the
    // line may end "1000:100, not 0:100".
    ReportProblem(FileSubject(output), std::string("warning: its ") + what +
                                           " could not be kept: it now belongs to " +
                                           Owner(details.uidNow, details.gidNow) + ", not " +
                                           Owner(details.uidWas, details.gidWas));
  }
  if (details.setIdCleared != 0) {
    // setIdCleared holds mode bits: both together, S_ISUID alone, and any other nonzero value is
    // worded as set-group-ID. The verb sits in each string to agree in number.
    const char* bits = details.setIdCleared == (S_ISUID | S_ISGID)
                           ? "set-user-ID and set-group-ID bits were"
                       : details.setIdCleared == S_ISUID ? "set-user-ID bit was"
                                                         : "set-group-ID bit was";
    ReportProblem(FileSubject(output), std::string("warning: its ") + bits + " cleared");
  }
  if (details.aclError != 0) {
    ReportProblem(FileSubject(output), "warning: its access ACL could not be copied (" +
                                           SystemReason(details.aclError) +
                                           "); group and others now have no access to it");
  }
}

void ReportThreadsShort(const ConversionReport& report, const std::string& input) {
  // With 8 threads wanted and 3 used, the line ends "converted on 3 threads"; a threadsUsed of 1
  // or 0 reads "one thread".
  ReportProblem(FileSubject(input),
                "warning: memory for the buffers of " + std::to_string(report.threadsWanted) +
                    " threads cannot be had; converted on " +
                    (report.threadsUsed > 1 ? std::to_string(report.threadsUsed) + " threads"
                                            : std::string("one thread")));
}

void ReportPreparation(const ConversionReport& report, const std::string& dictionary,
                       bool engineForced) {
  // Any issue but kEngine gets the memory wording, so this is to be called only when the
  // preparation failed.
  if (report.issue == ConversionIssue::kEngine) {
    // Unforced, only letter case can refuse a dictionary: too many spellings.
    ReportProblem(engineForced ? std::string("WORDGRIST_ENGINE") : FileSubject(dictionary),
                  report.detail + "; nothing converted");
  } else {
    ReportProblem(FileSubject(dictionary),
                  "the dictionary's engines do not fit in memory; nothing converted");
  }
}

}  // namespace wordgrist
