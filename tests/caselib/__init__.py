"""The black-box case runner's library: the .cases format, the targets
that run cases, and the checks of their results."""
