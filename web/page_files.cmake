# Lays out the page's files as the programs serve them (run with cmake -P):
# every file but the page itself gets the hash of its bytes in its name, so a
# browser may keep it for a year and a new build is fetched anew; the names
# are written into the files that refer to them; each file that shrinks is
# also compressed with gzip (-n: no name or time in it, so a build gives the
# same bytes); and page_files.inc lists them for web_page.cpp.
#
#   cmake -DSTAGE=DIR -DOUT=DIR -DGZIP=PATH -P page_files.cmake
foreach(required STAGE OUT GZIP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "page_files.cmake needs -D${required}=...")
  endif()
endforeach()

# In the order they are laid out: a file's hashed name is written into the
# ones after it (the font into the style, everything into the page).
set(files DejaVuSansMono.ttf favicon.svg xterm.js xterm.css page.js page.css index.html)
set(type_ttf "font/ttf")
set(type_svg "image/svg+xml")
set(type_js "text/javascript; charset=utf-8")
set(type_css "text/css; charset=utf-8")
set(type_html "text/html; charset=utf-8")

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(renames "")
set(manifest "// Made by web/page_files.cmake: the page's files, as web_page.cpp builds them in.\n")
set(number 0)
foreach(name IN LISTS files)
  if(name MATCHES "\\.(html|css|js)$")
    # The files named before this one, under their new names.
    file(READ ${STAGE}/${name} text)
    foreach(rename IN LISTS renames)
      string(REPLACE "=" ";" pair ${rename})
      list(GET pair 0 from)
      list(GET pair 1 to)
      string(REPLACE "\"${from}\"" "\"${to}\"" text "${text}")
    endforeach()
    file(WRITE ${OUT}/${name}.staged "${text}")
    set(source ${OUT}/${name}.staged)
  else()
    set(source ${STAGE}/${name})
  endif()
  file(SHA256 ${source} hash)
  string(SUBSTRING ${hash} 0 16 tag)
  string(REGEX MATCH "[^.]+$" extension ${name})
  if(name STREQUAL "index.html")
    set(served ${name})
    set(path "/")
    set(immutable false)
  else()
    string(REGEX REPLACE "\\.[^.]+$" ".${tag}.${extension}" served ${name})
    set(path "/${served}")
    set(immutable true)
    list(APPEND renames "${name}=${served}")
  endif()
  file(COPY_FILE ${source} ${OUT}/${served})
  file(REMOVE ${OUT}/${name}.staged)

  execute_process(COMMAND ${GZIP} -9 -n -c ${OUT}/${served} OUTPUT_FILE ${OUT}/${served}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${served}")
  endif()
  file(SIZE ${OUT}/${served} plain)
  file(SIZE ${OUT}/${served}.gz packed)
  if(packed LESS plain)
    set(gzipped 1)
  else()
    set(gzipped 0)
    file(REMOVE ${OUT}/${served}.gz)
  endif()
  string(APPEND manifest
    "PAGE_FILE(page_file_${number}, \"${served}\", \"${path}\", \"${type_${extension}}\", \"${tag}\", ${immutable}, ${gzipped})\n")
  math(EXPR number "${number} + 1")
endforeach()
file(WRITE ${OUT}/page_files.inc "${manifest}")
