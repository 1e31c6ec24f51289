/*
 * The signals the console host passes on or acts on (SIGCHLD, SIGWINCH,
 * SIGHUP, SIGTERM, SIGINT, SIGQUIT), each as a byte on a pipe that the
 * loop polls; SIGPIPE is ignored.  The actions they had before are back
 * when the relay goes.
 */
#ifndef BATKIT_TOOLS_HOST_SIGNAL_RELAY_H
#define BATKIT_TOOLS_HOST_SIGNAL_RELAY_H

#include <string>

namespace host {

class signal_relay {
public:
	/* error says why when it cannot be had. */
	explicit signal_relay(std::string &error);
	~signal_relay();
	signal_relay(const signal_relay &) = delete;
	signal_relay &operator=(const signal_relay &) = delete;

	bool active() const { return active_; }
	/* The pipe's end to read the signals' numbers from (non-blocking). */
	int fd() const;

private:
	bool active_ = false;
};

/* In a child of the host: every signal the relay takes at its default
 * action, SIGPIPE too, and none blocked. */
void default_signals();

} // namespace host

#endif
