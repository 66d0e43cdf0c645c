// What a change run tells about itself as it goes: the steps that must not
// stay half-way when the process is killed, and each write with the
// target's state before and after it. The run's note and undo journal
// (records/RunNote.h, records/Journal.h) listen; a plan has nobody.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The steps a run notes, as their records name them.
constexpr char kNotePaused[] = "paused";           // the agent is about to be paused
constexpr char kNoteResumed[] = "resumed";         // the agent runs again
constexpr char kNoteServiceStop[] = "stop";        // value: a service about to be stopped
constexpr char kNoteServiceStarted[] = "started";  // value: that service runs again

namespace journal {
// The kinds of target a write names.
constexpr char kFile[] = "file";
constexpr char kReg[] = "reg";
constexpr char kDb[] = "db";
}  // namespace journal

// One write as a handler is about to make it.
struct TargetWrite {
  std::string kind;  // journal::kFile, kReg, kDb
  // file: the path; reg: key and value name; db: application id and key path
  std::string target, name;
  DWORD oldType = 0, newType = 0;  // reg
  std::string oldValue, newValue;  // reg: the data bytes; db: the stored forms
  // file: its bytes before the write, when the handler has read them (else
  // the journal reads the file), and where the handler puts the bytes it
  // reads back after the write (else, or when it could not read them, the
  // journal reads the file again).
  const std::string* bytesBefore = nullptr;
  const std::optional<std::string>* bytesAfter = nullptr;
};

inline TargetWrite FileWrite(const std::string& path, const std::string* bytesBefore = nullptr,
                              const std::optional<std::string>* bytesAfter = nullptr) {
  TargetWrite write;
  write.kind = journal::kFile;
  write.target = path;
  write.bytesBefore = bytesBefore;
  write.bytesAfter = bytesAfter;
  return write;
}
inline TargetWrite RegWrite(const std::string& key, const std::string& name, DWORD oldType, const std::string& oldData,
                             DWORD newType, const std::string& newData) {
  return {journal::kReg, key, name, oldType, newType, oldData, newData};
}
inline TargetWrite DbWrite(int appId, const std::string& keyPath, const std::string& oldStored,
                            const std::string& newStored) {
  return {journal::kDb, std::to_string(appId), keyPath, 0, 0, oldStored, newStored};
}

// Who hears a run's steps and writes.
class RunRecorder {
 public:
  virtual ~RunRecorder() = default;
  // A step before it is taken (or, for a step undone, after it). 0, or the
  // code with which a step announced before it is not taken.
  virtual DWORD NoteStep(const char* what, const std::string& value) = 0;
  // The target's state before a write of configuration line `line` (of kind
  // `lineKind`): 0, or the code with which the write is not made.
  virtual DWORD BeforeWrite(int line, const std::string& lineKind, const TargetWrite& write) = 0;
  // What the target holds after the write that the last BeforeWrite described.
  virtual void AfterWrite(const std::optional<std::string>* bytesAfter) = 0;
};
