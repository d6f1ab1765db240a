# SPDX-License-Identifier: MIT
# The warnings the consumer is compiled with, as errors: an application strict with its own
# code includes the library's headers under them.
set(KOVSYSLOG_CONSUMER_WARNINGS -Wall -Wextra -Wshadow -Werror -pedantic)
