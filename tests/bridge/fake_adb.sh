#!/bin/sh
# Stands in for the bridge tool: records its argument vector, one bracketed
# argument each, then does whatever the test wrote into "behaviour" beside it.
here=$(dirname "$0")
for argument in "$@"; do printf '[%s]' "$argument"; done >> "$here/calls"
echo >> "$here/calls"
. "$here/behaviour"
