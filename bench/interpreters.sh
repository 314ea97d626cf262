# The interpreters Zel is timed against, sourced by the bench scripts: the
# distribution's own packages, as users have them (Debian's python3 is built
# with profile-guided optimisation), named by their paths. A python3 found
# first on the PATH may be a version manager's interpreter, compiled locally
# and about 1.4 times slower, which would flatter Zel's ratios.
python=/usr/bin/python3
lua=/usr/bin/lua5.4
for interpreter in "$python" "$lua"; do
  if [ ! -x "$interpreter" ]; then
    echo "$interpreter is missing: install the distribution's package (scripts/install-deps.sh)" >&2
    exit 1
  fi
done
