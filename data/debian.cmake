# Debian packages from the install components: orvandel-split (the command-line program, no
# Qt) and orvandel (the window, which depends on the first). scripts/package runs cpack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvandel)
set(CPACK_PACKAGE_VENDOR "The Orvandel developers")
set(CPACK_PACKAGE_CONTACT "The Orvandel developers <maintainers@orvandel.org>")
set(CPACK_PACKAGE_VERSION ${VERSION})
# The install runs with the prefix /usr under a staging DESTDIR, so that what is installed by
# prefix (the systemd units, install_units.cmake) lands as on the target system.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL split)
if(ORVANDEL_GUI)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_SPLIT_PACKAGE_NAME orvandel-split)
set(CPACK_COMPONENT_SPLIT_DESCRIPTION
  "cut fixed rectangles out of scanned pages in bulk (command line)
orvandel-split cuts the same rectangles, described once in a coordinate file,
out of every JPEG and BMP scan of a folder tree, on all cores, and names each
output after its page and region. It runs a tree in shares over many machines
(Slurm job arrays, Kubernetes indexed Jobs), resumes an interrupted run and
never leaves a half-written output.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME orvandel)
set(CPACK_COMPONENT_WINDOW_DEPENDS split)
# The dialogs' own texts in Traditional Chinese, and the faces the window's texts take.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk | fonts-arphic-uming")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
  "cut fixed rectangles out of scanned pages in bulk (desktop window)
Orvandel loads a coordinate file of rectangles, lets you choose a folder of
JPEG and BMP scans and an output folder, and cuts every page into one file per
rectangle with one button. Its texts are Traditional Chinese. The command-line
program orvandel-split runs the same engine.")

include(CPack)
