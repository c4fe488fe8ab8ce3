# The Debian source packages that the Windows dependencies are built from, each at the version to
# build while Debian has it (lib.sh's kw_pick says what is built once it is gone). Sourced by
# lib.sh; the version built is part of the cache key of every recipe built from the package.
declare -A KW_PINNED=(
    [qtbase-opensource-src]=5.15.8+dfsg-11+deb12u3
    [openssl]=3.0.20-1~deb12u2
    [curl]=7.88.1-10+deb12u15
    [libxml2]=2.9.14+dfsg-1.3~deb12u6
    [cpp-httplib]=0.11.4+ds-1+deb12u1
)
