# The Debian package made by tools/package.sh (cpack -G DEB over a build configured with
# CMAKE_INSTALL_PREFIX=/usr). Libraries come from dpkg-shlibdeps; what is loaded at run time
# without being linked is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quarnel developers")
set(QUARNEL_PACKAGE_MAINTAINER "The Quarnel developers <quarnel@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${QUARNEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "get back deleted files from FAT and NTFS disks, memory cards and images")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 Quarnel finds deleted files on FAT12, FAT16, FAT32 and NTFS volumes under their
 real names and folders, finds files by their content when the file system is
 damaged or gone, finds lost NTFS and FAT32 partitions on a disk, and writes what
 it found to a folder on another disk. It never writes to the disk it rescues.
 .
 This package holds the window program quarnel, with a menu entry that can open
 raw disks as administrator through pkexec, and the command-line program
 quarnel-cli.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUARNEL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window program also needs Qt's display plugins (loaded, not linked) and the fonts its
# texts are drawn in: the stand-ins for the design's fonts, and CJK for the Asian languages.
set(quarnel_runtime_depends "")
if(QUARNEL_GUI)
    set(quarnel_runtime_depends
        "qt6-qpa-plugins, fonts-liberation2, fonts-dejavu-core, fonts-comic-neue, fonts-noto-core, fonts-noto-cjk")
    # Opening disks as administrator from the menu goes through pkexec.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${quarnel_runtime_depends}")
# Imaging a failing disk before scanning it, as the manual shows.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gddrescue")
set(CPACK_STRIP_FILES ON)
include(CPack)
