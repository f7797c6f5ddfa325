#!/bin/sh
# F5 of a big file (QV_BENCH_MIB, default 1024 MiB) against dd bs=50000, cp and mc, with the
# bytes each wrote to the terminal: the copy rows of the suite. See bench/README.md.
exec "$(dirname "$0")/run" --only copy --file-mib "${QV_BENCH_MIB:-1024}"
