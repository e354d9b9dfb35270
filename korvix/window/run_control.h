// Start, Stop, the run dispatcher and the mixed mode: which mode timer runs, and how often.
#pragma once
#include <string>

#include "korvix/window/form1.h"

namespace korvix {

std::string RunningTitle(const char* mode);  // "Korvix正在运行[<mode>]" + credit
std::string IdleTitle();

void Start(Form1& f);
void Stop(Form1& f);
void DispatcherTick(Form1& f);
void MixedTick(Form1& f);
void UnregisterPlugin(Form1& f);

// The regsvr32 command lines, by full paths: never through the search path or the current
// directory, which anyone can put a program or DLL into.
struct Command {
    std::string application, command_line;
};
Command PluginCommand(kit::Platform& p, bool unregister);

// Connects the buttons and timers of this room.
void WireRunControl(Form1& f);

}  // namespace korvix
