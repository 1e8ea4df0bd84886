#!/usr/bin/env bash
# What the packages hold: `cmake --install` into a private prefix (the
# program under its installed name, runnable from there on an installed
# example, its headers, examples and man page), the .deb that CPack makes
# of the Linux tree, and the zip of the Windows tree when there is one.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
[ -x "$prefix/bin/shader-launcher" ] || fail "no bin/shader-launcher"
[ ! -e "$prefix/bin/launcher" ] || fail "a bare bin/launcher was installed"
out=$("$prefix/bin/shader-launcher" --version)
[ "$out" = "Vulkan Lumenvat launcher $version" ] || fail "--version printed: $out"
share=$prefix/share/shader-launcher
for file in include/launcher.glsl include/shadertoy.glsl examples/reaction/shaders/main.frag \
            examples/reaction/textures/1.png examples/ripples/shaders/main.frag; do
  [ -s "$share/$file" ] || fail "missing share/shader-launcher/$file"
done
man=$prefix/share/man/man1/shader-launcher.1
[ -s "$man" ] || fail "no man page"
grep -q "shader-launcher $version" "$man" || fail "the man page does not name version $version"
# Every option of the usage text has its entry in the man page (a tag line
# that starts with it; "--name" is the usage text's placeholder).
sed 's/\\-/-/g; s/\\f[BRI]//g' "$man" > "$work/man.txt"
mapfile -t options < <("$prefix/bin/shader-launcher" --help | grep -o -- '--[a-z][a-z_-]*' | grep -vx -- --name | sort -u)
[ ${#options[@]} -ge 10 ] || fail "the usage text named only ${options[*]}"
for option in "${options[@]}"; do
  grep -Eq -- "^$option( |,|\$)" "$work/man.txt" || fail "the man page has no entry for $option"
done
# The installed program runs an installed example (its GLSL compiled in-process).
(cd "$share/examples/reaction" && "$prefix/bin/shader-launcher" --headless --size 32x32 --frames 2 > "$work/run.log") ||
  { cat "$work/run.log"; fail "the installed program did not run the installed example"; }

# The .deb: its files and the dependencies of the shared-library scan.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" > "$work/cpack-deb.log" ||
  { cat "$work/cpack-deb.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/deb/shader-launcher_"$version"_*.deb)
dpkg-deb -c "$deb" > "$work/deb.list"
for file in ./usr/bin/shader-launcher ./usr/share/man/man1/shader-launcher.1 \
            ./usr/share/shader-launcher/include/launcher.glsl \
            ./usr/share/shader-launcher/examples/reaction/shaders/main.frag \
            ./usr/share/doc/shader-launcher/README.md ./usr/share/doc/shader-launcher/docs/building.md; do
  grep -q " $file\$" "$work/deb.list" || fail "the .deb lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libvulkan1 libxcb1 libxcb-keysyms1; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/shader-launcher > "$work/deb-program"
if readelf -S "$work/deb-program" | grep -q "\.symtab"; then fail "the program in the .deb is not stripped"; fi

# The zip of the Windows tree.
if [ -f "$build/windows/CPackConfig.cmake" ]; then
  cpack --config "$build/windows/CPackConfig.cmake" -G ZIP -B "$work/zip" > "$work/cpack-zip.log" ||
    { cat "$work/cpack-zip.log"; fail "cpack -G ZIP failed"; }
  zip=$work/zip/shader-launcher-$version-win64.zip
  unzip -l "$zip" > "$work/zip.list"
  top=shader-launcher-$version-win64
  for file in launcher_win32.exe README.md docs/building.md VULKAN-RUNTIME.txt include/launcher.glsl \
              examples/reaction/shaders/main.frag examples/reaction/shaders/spv/main.frag.spv \
              examples/reaction/textures/1.png; do
    grep -q " $top/$file\$" "$work/zip.list" || fail "the zip lacks $file"
  done
  unzip -p "$zip" "$top/launcher_win32.exe" > "$work/zip-program.exe"
  if x86_64-w64-mingw32-objdump -h "$work/zip-program.exe" | grep -q "\.debug_"; then
    fail "the program in the zip is not stripped"
  fi
fi
echo "package test: ok"
