# Installs the watch service's units where systemd looks for them under the prefix of this
# install, which `cmake --install --prefix` may choose only now: the user unit (for
# `systemctl --user`) in lib/systemd/user for /usr and in share/systemd/user ($XDG_DATA_DIRS,
# ~/.local/share) for any other prefix, naming the program where this install puts it; the
# system unit only for /usr, the one prefix where the system manager looks.
#   ORVANDEL_UNIT_SOURCE: the folder of the unit files; ORVANDEL_UNIT_STAGE: a folder to write in.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(user_units "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
  file(INSTALL "${ORVANDEL_UNIT_SOURCE}/orvandel-watch@.service"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
else()
  set(user_units "${CMAKE_INSTALL_PREFIX}/share/systemd/user")
endif()
set(ORVANDEL_BIN "${CMAKE_INSTALL_PREFIX}/bin")
configure_file("${ORVANDEL_UNIT_SOURCE}/orvandel-watch-user@.service"
               "${ORVANDEL_UNIT_STAGE}/orvandel-watch@.service" @ONLY)
file(INSTALL "${ORVANDEL_UNIT_STAGE}/orvandel-watch@.service" DESTINATION "${user_units}")
