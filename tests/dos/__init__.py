"""The DOS side of the tests: DOSBox, the runner's DOS target, the C
library checks."""
