# shellcheck shell=bash disable=SC2154 # root is the caller's
# Sourced by .ci/package.sh and .ci/stand_ins_package.sh: a clean Debian 12
# root to install a package into, unpacked from a debootstrap made once and
# cached as a tarball in VOBREL_ROOT_CACHE (default /var/cache/vobrel-ci).
# The caller sets root (an empty folder of its own), and may set release (a
# Debian codename; the machine's own by default).

# clean_root_unpack: a pristine copy of the cached root in $root (bootstrapped
# first if there is no cache), with the host's resolver, a /proc, and the
# pseudo-terminals apt runs dpkg on: a devpts of the root's own (not the
# host's terminals), its ptmx as the root's /dev/ptmx (without them apt says
# "E: Can not write log (Is /dev/pts mounted?)").
clean_root_unpack() {
    local cache tarball mirror start rel
    rel=${release:-$(sed -n "s/^VERSION_CODENAME=//p" /etc/os-release)}
    cache=${VOBREL_ROOT_CACHE:-/var/cache/vobrel-ci}
    tarball=$cache/$rel-minbase-$(dpkg --print-architecture).tar
    if [ ! -f "$tarball" ]; then
        # The mirror this machine's apt uses (deb822 or one-line sources), not security.
        mirror=$(
            {
                grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}'
                grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
                    sed 's/\[[^]]*\]//' | awk '{print $2}'
            } | grep -v security | head -n 1
        ) || true
        mkdir -p "$cache"
        start=$SECONDS
        debootstrap --variant=minbase "$rel" "$root/fresh" "${mirror:-http://deb.debian.org/debian}"
        echo "debootstrap took $((SECONDS - start)) s"
        tar -C "$root/fresh" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
        rm -rf --one-file-system "$root/fresh"
    fi
    tar -C "$root" -xf "$tarball"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
    [ -e "$root/dev/ptmx" ] || : >"$root/dev/ptmx"
    mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
}

# clean_root_remove: what was mounted in $root unmounted, then $root removed.
clean_root_remove() {
    local m
    for m in dev/ptmx dev/pts proc; do
        if mountpoint -q "$root/$m"; then umount "$root/$m"; fi
    done
    rm -rf --one-file-system "$root"
}

# inroot COMMAND...: COMMAND run as root in $root, with a bare environment.
inroot() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"
}
