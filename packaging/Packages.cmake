# The packages cpack makes from the installation: on Linux (cpack -G DEB) three Debian packages
# by what a machine needs, velmor-sndd_VERSION_amd64.deb (the gateway without a window, its
# units and the commissioning tools: all a server takes), velmor-snd_VERSION_amd64.deb (the
# operator window, only when built with it) and velmor-snd-common_VERSION_all.deb (the settings
# file and the documents both share); in the Windows build one installer,
# velmor-snd-VERSION-win64.exe (cpack -G NSIS, Debian's makensis). The version is the project's,
# as every program's --version shows it.

set(CPACK_PACKAGE_NAME velmor-snd)
set(CPACK_PACKAGE_VENDOR "velmor_snd")
set(CPACK_PACKAGE_CONTACT "velmor_snd maintainers <maintainers@users.noreply.c-seed-1294ea9b.example>")
set(CPACK_STRIP_FILES ON)
# The settings reach cpack as written here (the installer's commands hold quotes, backslashes and
# dollars).
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
        "key-request gateway between hotel front desks and door-lock systems")
    # Lines of at most 80 characters.
    string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
        "The gateway takes XML key requests from the front-desk program on TCP port"
        "3000, passes each to the lock system's interface server over one long-lived"
        "link and answers with the result. velmor_snd is the operator program with a"
        "window; velmor_sndd runs without one, as a service. locksim and keyreq stand"
        "in for the lock system and the front desk while commissioning.")
    # One installer with every program: never one per component.
    set(CPACK_COMPONENTS_ALL programs)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_GENERATOR NSIS)
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/Installer.cmake)
else()
    set(CPACK_GENERATOR DEB)
    # What each package's description starts with, after its synopsis. Lines of at most 80
    # characters, as Debian's tools show them.
    set(about_gateway
        "The gateway takes XML key requests from the front-desk program on TCP port"
        "3000, passes each to the lock system's interface server over one long-lived"
        "link and answers with the result.")
    # One package per component, each named here.
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING IGNORE)
    set(CPACK_COMPONENTS_ALL ${VELMOR_COMPONENT_SERVICE} ${VELMOR_COMPONENT_COMMON})
    if(TARGET velmor_snd)
        list(APPEND CPACK_COMPONENTS_ALL ${VELMOR_COMPONENT_WINDOW})
    endif()
    # A component's dependencies (cpack_add_component's DEPENDS) become Depends on that
    # package at this very version.
    set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION net)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # /etc/velmor_snd.conf and the logrotate rule lie outside the prefix: installed with DESTDIR,
    # kept as the administrator changed them (conffiles).
    set(CPACK_SET_DESTDIR ON)
    set(CPACK_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # CPackDeb puts the project's summary before each package's description unless it is CPack's
    # own default: none is set, so that each package's first line is its own synopsis.
    unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

    # Before the split, the package velmor-snd held every file. Both packages that took its files
    # over say so for its older versions, so that dpkg hands each file, the settings file (a
    # conffile, kept as the administrator changed it) among them, to its new package instead of
    # refusing to overwrite it, and removes the old package's claim.
    set(before_split "velmor-snd (<< ${PROJECT_VERSION})")
    set(debian ${CMAKE_CURRENT_LIST_DIR}/debian)

    string(TOUPPER ${VELMOR_COMPONENT_SERVICE} service)
    set(CPACK_DEBIAN_${service}_PACKAGE_NAME velmor-sndd)
    set(CPACK_DEBIAN_${service}_PACKAGE_SOURCE velmor-snd)
    set(CPACK_DEBIAN_${service}_PACKAGE_BREAKS ${before_split})
    set(CPACK_DEBIAN_${service}_PACKAGE_REPLACES ${before_split})
    string(JOIN "\n" CPACK_DEBIAN_${service}_DESCRIPTION
        "key-request gateway between hotel front desks and door-lock systems"
        ${about_gateway} ""
        "This package runs it without a window, as a systemd service (velmor_sndd,"
        "installed, not enabled), with locksim and keyreq, which stand in for the lock"
        "system and the front desk while commissioning. It needs no graphical library.")
    set(CPACK_DEBIAN_${service}_PACKAGE_CONTROL_EXTRA
        ${debian}/velmor-sndd/conffiles
        ${debian}/velmor-sndd/postinst
        ${debian}/velmor-sndd/prerm
        ${debian}/velmor-sndd/postrm)

    string(TOUPPER ${VELMOR_COMPONENT_COMMON} common)
    set(CPACK_DEBIAN_${common}_PACKAGE_NAME velmor-snd-common)
    set(CPACK_DEBIAN_${common}_PACKAGE_SOURCE velmor-snd)
    set(CPACK_DEBIAN_${common}_PACKAGE_ARCHITECTURE all)
    set(CPACK_DEBIAN_${common}_PACKAGE_BREAKS ${before_split})
    set(CPACK_DEBIAN_${common}_PACKAGE_REPLACES ${before_split})
    string(JOIN "\n" CPACK_DEBIAN_${common}_DESCRIPTION
        "key-request gateway for hotel door locks - common files"
        ${about_gateway} ""
        "This package holds what the gateway's service (velmor-sndd) and its operator"
        "window (velmor-snd) share: the settings file /etc/velmor_snd.conf and the"
        "documents.")
    set(CPACK_DEBIAN_${common}_PACKAGE_CONTROL_EXTRA ${debian}/velmor-snd-common/conffiles)

    string(TOUPPER ${VELMOR_COMPONENT_WINDOW} window)
    set(CPACK_DEBIAN_${window}_PACKAGE_NAME velmor-snd)
    string(JOIN "\n" CPACK_DEBIAN_${window}_DESCRIPTION
        "key-request gateway for hotel door locks - operator window"
        ${about_gateway} ""
        "This package holds velmor_snd, the gateway with a window (Qt) that shows its"
        "log and its link to the lock system, for a desk with a display. The service"
        "without a window is in velmor-sndd.")
    # Before the split this package brought the service and the tools too: an upgrade of it
    # alone keeps them, and a desk that needs only the window may leave them out.
    set(CPACK_DEBIAN_${window}_PACKAGE_RECOMMENDS velmor-sndd)
endif()

include(CPack)
if(WIN32)
    cpack_add_component(programs
        DISPLAY_NAME "velmor_snd"
        DESCRIPTION "The operator program, the gateway without a window and the commissioning tools"
        REQUIRED)
else()
    cpack_add_component(${VELMOR_COMPONENT_COMMON})
    cpack_add_component(${VELMOR_COMPONENT_SERVICE} DEPENDS ${VELMOR_COMPONENT_COMMON})
    if(TARGET velmor_snd)
        cpack_add_component(${VELMOR_COMPONENT_WINDOW} DEPENDS ${VELMOR_COMPONENT_COMMON})
    endif()
endif()
