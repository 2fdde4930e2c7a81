// The host-call order checker on Windows (tests/support/host_call_order.h): the same promise on
// the Windows host's calls, by path and handle. A copy is a file written through a handle; its last
// WriteFile must come before a FlushFileBuffers of it, which must come before the MoveFileExW that
// gives it its name; nothing is written to it after; and its source (the file its bytes were read
// from) may be deleted only after that move, whose write-through is the most Windows offers to make
// a name durable.
#include <cstddef>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "tests/support/host_call_order.h"

namespace ferrow::testing {

namespace {

// Windows names are case-insensitive: paths are compared with ASCII letters folded.
std::string folded(const char* path) {
  std::string text = path != nullptr ? path : "";
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return text;
}

struct Copy {
  long long lastWrite = -1;
  long long dataDurable = -1;
  long long named = -1;
  std::string source;
};

}  // namespace

struct HostCallOrder::State {
  std::map<long long, std::string> handles;  // open handles by value: the path they were opened by
  std::map<std::string, Copy> copies;        // by the copy's path (its temporary, then its name)
  std::string lastRead;
  HostCallOrder::Findings& findings;

  explicit State(HostCallOrder::Findings& found) : findings(found) {}
  void violation(const std::string& what) { findings.violation(what); }
  void sourceDeleted(long long at, const std::string& path) {
    for (auto& entry : copies) {
      if (entry.second.source != path) continue;
      if (entry.second.named < 0) {
        std::ostringstream line;
        line << "call " << at << ": the source \"" << path
             << "\" was deleted before its copy took its name";
        violation(line.str());
      }
      ++findings.deleted;
    }
  }
  void record(const platform::HostCall& call);
};

void HostCallOrder::State::record(const platform::HostCall& call) {
  const long long at = findings.remember(call);
  if (call.result < 0) return;  // a failed call changes nothing
  const std::string what = call.call;
  if (what == "CreateFileW") {
    const std::string path = folded(call.name);
    handles[call.result] = path;
    // A file created or opened anew starts a new story, and so does every copy made from it.
    copies.erase(path);
    for (auto copy = copies.begin(); copy != copies.end();) {
      copy = copy->second.source == path ? copies.erase(copy) : std::next(copy);
    }
  } else if (what == "CloseHandle") {
    handles.erase(call.file);
  } else if (what == "ReadFile") {
    const auto found = handles.find(call.file);
    if (found != handles.end() && call.result > 0) lastRead = found->second;
  } else if (what == "WriteFile" && call.point == platform::FaultPoint::write) {
    const auto found = handles.find(call.file);
    if (found == handles.end()) return;  // the console, standard error
    Copy& copy = copies[found->second];
    if (copy.named >= 0) {
      std::ostringstream line;
      line << "call " << at << ": a write to a copy after it took its name (call " << copy.named
           << ")";
      violation(line.str());
    }
    copy.lastWrite = at;
    if (copy.source.empty()) copy.source = lastRead;
  } else if (what == "FlushFileBuffers") {
    const auto found = handles.find(call.file);
    if (found == handles.end()) return;
    const auto copy = copies.find(found->second);
    if (copy != copies.end()) copy->second.dataDurable = at;
  } else if (what == "MoveFileExW") {
    const auto found = copies.find(folded(call.name));
    if (found == copies.end()) return;  // a rename of a packet itself: no bytes to make durable
    Copy copy = found->second;
    copies.erase(found);
    if (copy.dataDurable < copy.lastWrite) {
      std::ostringstream line;
      line << "call " << at << ": a copy took its name \"" << call.toName
           << "\" before its data was flushed (last write at call " << copy.lastWrite << ")";
      violation(line.str());
    }
    copy.named = at;
    copies[folded(call.toName)] = copy;
    ++findings.named;
    ++findings.directorySyncs;  // the write-through move is the name barrier Windows has
  } else if (what == "SetFileInformationByHandle" && call.point == platform::FaultPoint::unlink) {
    const auto found = handles.find(call.file);
    if (found != handles.end()) sourceDeleted(at, found->second);
  } else if (what == "DeleteFileW") {
    const std::string path = folded(call.name);
    if (copies.erase(path) == 0) sourceDeleted(at, path);  // else a temporary discarded
  }
}

HostCallOrder::State* newHostCallModel(HostCallOrder::Findings& findings) {
  return new HostCallOrder::State(findings);
}

void recordInHostCallModel(HostCallOrder::State& model, const platform::HostCall& call) {
  model.record(call);
}

void deleteHostCallModel(HostCallOrder::State* model) { delete model; }

}  // namespace ferrow::testing
