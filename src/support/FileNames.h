// The names of the files and folders HostSwitch makes or looks for, each
// written once.
#pragma once

constexpr char kConfigFileName[] = "HostSwitch.ini";        // the configuration
constexpr char kLogFileName[] = "HostSwitchログ.TXT";        // the operation log
constexpr char kRunNoteName[] = "HostSwitch.run";         // the note of a run in progress
constexpr char kJournalRootName[] = "HostSwitch.journal";   // the undo journals, one folder a run
constexpr char kJournalFileName[] = "journal.txt";          // a run's journal records
