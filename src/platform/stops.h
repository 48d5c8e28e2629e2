// The stop holds of pc.h (holdStops, releaseStops, setStopHandler), for both
// builds: stops.cpp keeps the nesting and runs the handler; each build says
// whether a request waits (pc.h's stopRequested) and supplies the hook below.
#pragma once

// The outermost hold began (true) or ended (false); also true while the stop
// handler runs. The host tells its StopRequests back end; DOS has nothing to tell.
void stopHoldChanged(bool held);

// No handler, no hold (installing a machine).
void resetStops();
// Outside a hold a waiting request ends the program now: for a build whose
// requests only wait (DOS's Ctrl-Break flag), called where the program polls.
void actOnWaitingStop();
