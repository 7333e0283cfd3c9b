# Every file the suite installs, relative to the install prefix (/usr in the Debian package). Sourced by
# install_test.sh and package_test.sh, so `cmake --install` and the package are held to one list.
# shellcheck shell=bash disable=SC2034
layout=(
  bin/quorin7box bin/ulvenstack bin/quorin7box-cli
  lib/udev/rules.d/70-quorin7box-ftdi.rules
  share/applications/quorin7box.desktop share/applications/ulvenstack.desktop
  share/metainfo/example.ulvenstack.quorin7box.metainfo.xml
  share/metainfo/example.ulvenstack.ulvenstack.metainfo.xml
  share/man/man1/quorin7box.1.gz share/man/man1/ulvenstack.1.gz share/man/man1/quorin7box-cli.1.gz
  share/doc/quorin7box/copyright share/doc/quorin7box/changelog.Debian.gz
  share/lintian/overrides/quorin7box share/bash-completion/completions/quorin7box-cli
)
for size in 16 32 48 64 128 256; do
  layout+=("share/icons/hicolor/${size}x${size}/apps/quorin7box.png")
  layout+=("share/icons/hicolor/${size}x${size}/apps/ulvenstack.png")
done
programs=(quorin7box ulvenstack quorin7box-cli)
