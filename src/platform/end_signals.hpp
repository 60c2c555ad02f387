#pragma once
// SIGTERM (a logout, systemd, kill) and SIGINT (Ctrl+C in a terminal) taken as a request to end
// in order: the process goes on, and the front end closes what is open as on a normal end. A
// second one, while that end waits, ends the process at once by the signal itself.
namespace tovenal_desktop_lib::platform {

// Watches for the two signals from now on (the first call installs the handlers; main makes it
// first thing, so that a signal during start-up waits for the front end too). The
// descriptor becomes readable once either has come, and stays so; the caller only polls it.
// -1 when the signals could not be taken over: they then end the process as before.
int end_signal_fd();

}  // namespace tovenal_desktop_lib::platform
