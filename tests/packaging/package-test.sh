#!/usr/bin/env bash
# The Debian package as a user gets it: made with cpack from a build folder,
# unpacked into a scratch root (dpkg -x), its control fields and files checked,
# then the VST3 and LV2 it installs loaded by the headless host it installs,
# each playing the tones of the sender tool it installs on the outputs they
# are routed to, and the receiver playing what the sender plug-in it installs
# sends. Nothing outside the scratch folder is touched.
#
# usage: package-test.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
sender=
trap '[ -n "$sender" ] && kill "$sender" 2>/dev/null; rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "Packaging (cpack) ..."
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(find "$scratch/package" -maxdepth 1 -name '*.deb')
[ -f "$deb" ] || fail "no .deb made"
echo "Made $(basename "$deb"), $(du -k "$deb" | cut -f1) kB"

# Control fields: the name, and dependencies found from the binaries, on
# run-time libraries only.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = ndireceiver ] || fail "package name is $(field Package)"
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libasound2 libfreetype6 libzita-resampler1 libflac12; do
    grep -q "\b$library\b" <<< "$depends" || fail "Depends lacks $library"
done
if grep -q -- '-dev\b' <<< "$depends"; then fail "Depends names a development package"; fi

# Files, where Linux hosts and users look for them.
root="$scratch/root"
dpkg -x "$deb" "$root"
for file in usr/lib/vst3/NDIReceiver.vst3/Contents/x86_64-linux/NDIReceiver.so \
            usr/lib/lv2/NDIReceiver.lv2/libNDIReceiver.so \
            usr/lib/lv2/NDIReceiver.lv2/manifest.ttl \
            usr/lib/lv2/NDIReceiver.lv2/dsp.ttl \
            usr/lib/vst3/NDISender.vst3/Contents/x86_64-linux/NDISender.so \
            usr/lib/lv2/NDISender.lv2/libNDISender.so \
            usr/lib/lv2/NDISender.lv2/manifest.ttl \
            usr/bin/NDIReceiver usr/bin/NDISender usr/bin/ndir-send usr/bin/ndir-discovery-server usr/bin/ndi-headless-host \
            usr/share/applications/NDIReceiver.desktop usr/share/applications/NDISender.desktop \
            usr/share/doc/ndireceiver/LICENSE; do
    [ -e "$root/$file" ] || fail "the package lacks /$file"
done
while read -r binary; do
    file "$binary" | grep -q 'not stripped' && fail "$binary is not stripped"
done < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -perm -u+x -o -name '*.so' \))
if find "$root" -mindepth 1 -maxdepth 1 ! -name usr | grep -q .; then fail "files outside /usr"; fi

# The installed plug-ins, loaded by the installed host from the scratch root,
# with a home and a source directory of their own: no plug-in installed on
# this machine can stand in for them.
export HOME="$scratch/home" NDIRT_RUNTIME_DIR="$scratch/sources"
mkdir -p "$HOME" && mkdir -m 700 "$NDIRT_RUNTIME_DIR"

"$root/usr/bin/ndir-send" --name "Package Tones" --tones 440,660 --duration 120 > "$scratch/sender.log" 2>&1 &
sender=$!
source_name="$(hostname) (Package Tones)"

for bundle in usr/lib/vst3/NDIReceiver.vst3 usr/lib/lv2/NDIReceiver.lv2; do
    echo "Playing \"$source_name\" through /$bundle ..."
    "$root/usr/bin/ndi-headless-host" --plugin "$root/$bundle" --source "$source_name" --map 1:2,2:1 \
        --seconds 3 --expect 1:660,2:440 > "$scratch/host.log" 2>&1 \
        || { cat "$scratch/host.log"; fail "the installed host did not play the tones through /$bundle"; }
    grep -q "binary        $root/$bundle/" "$scratch/host.log" \
        || { cat "$scratch/host.log"; fail "the plug-in was not loaded from the installed /$bundle"; }
    grep -A2 '^Expected' "$scratch/host.log"
done

# DAW to DAW with what the package installs: the sender plug-in in one host
# process, fed a tone per channel, the receiver plug-in in another.
kill "$sender"
sender=
"$root/usr/bin/ndi-headless-host" --plugin "$root/usr/lib/vst3/NDISender.vst3" --sender-name "Package Plug-in" \
    --input-tones 550,770 --seconds 120 > "$scratch/sender-plugin.log" 2>&1 &
sender=$!
source_name="$(hostname) (Package Plug-in)"
echo "Playing \"$source_name\", sent by the installed sender plug-in, through the installed receiver ..."
"$root/usr/bin/ndi-headless-host" --plugin "$root/usr/lib/vst3/NDIReceiver.vst3" --source "$source_name" --map 1:2,2:1 \
    --seconds 3 --expect 1:770,2:550 > "$scratch/host.log" 2>&1 \
    || { cat "$scratch/host.log" "$scratch/sender-plugin.log"; fail "the installed receiver did not play the installed sender plug-in's tones"; }
grep -A2 '^Expected' "$scratch/host.log"

echo "The package installs working VST3 and LV2 plug-ins, tools and files."
