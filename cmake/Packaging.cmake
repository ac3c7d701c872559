# `cpack` in a build folder makes a Debian package of everything `cmake
# --install` puts in place, laid out for everyone: /usr/lib/vst3,
# /usr/lib/lv2, /usr/bin. Its dependencies are those of its binaries, found by
# dpkg-shlibdeps; its binaries are stripped.

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ndireceiver)
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_VENDOR "NDIReceiver Project")
set (CPACK_PACKAGE_CONTACT "NDIReceiver Project <support@ndireceiver.example>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "NDI audio receiver and sender plug-ins (VST3, LV2, Standalone) with their network runtime and tools")
string (CONCAT CPACK_PACKAGE_DESCRIPTION
        "An audio plug-in that plays the audio of an NDI source from the local network on a\n"
        "DAW track, each received channel on the output it is routed to. The chosen source\n"
        "and the routing are saved in the project; the plug-in reconnects by itself.\n"
        "Its sibling, the sender plug-in, publishes a track's audio as an NDI source.\n"
        "Includes their own network runtime, a sender tool that also sends a sound card's\n"
        "input, a discovery server for finding sources across machines, and a headless\n"
        "host for checking the chain.")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES TRUE)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ndireceiver.example")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_PROVIDES "lv2-plugin, vst3-plugin")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include (CPack)
