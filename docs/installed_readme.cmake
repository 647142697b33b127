# The README as it is installed: beside the guides and the pictures in the
# documentation folder, where its links to docs/... have no docs/ before them.
#   cmake -DIN=README.md -DOUT=build/docs/README.md -P installed_readme.cmake
file(READ "${IN}" text)
string(REPLACE "](docs/" "](" text "${text}")
file(WRITE "${OUT}" "${text}")
