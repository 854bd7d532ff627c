#!/usr/bin/env python3
"""Writes Acknowledgements.rtf, the document the about tab's link opens: the libraries that
Vantory.app and the simulated desktop are built with, each with its licence. Run it again after
a change of the project's dependencies; the RTF is committed. Standard library only."""
import os

# (library, what it does here, licence, copyright holders)
IN_THE_BUNDLE = [
    ("libplist", "Property lists, XML and binary", "GNU Lesser General Public License 2.1 or later",
     "Copyright (c) 2008 Zach C., 2008 Jonathan Beck, 2011 Nikias Bassen, 2011 Joshua Hill and the libplist contributors"),
    ("JSON for Modern C++ (nlohmann-json)", "The messages between the processes", "MIT License",
     "Copyright (c) 2013-2022 Niels Lohmann"),
    ("simdjson", "Reading the messages", "Apache License 2.0",
     "Copyright (c) 2019-2020 Daniel Lemire and the simdjson contributors"),
    ("stb (stb_image, stb_image_write)", "Decoding and writing images", "MIT License, or public domain",
     "Copyright (c) 2014-2022 Sean Barrett and the stb contributors"),
    ("jemalloc", "The memory allocator of Vantory and of the desktop daemon", "BSD 2-Clause License",
     "Copyright (c) 2002-present Jason Evans and the jemalloc contributors"),
]
IN_THE_DESKTOP = [
    ("Boost (Asio, Beast)", "The daemon's run loop and sockets, the display's HTTP and WebSocket server",
     "Boost Software License 1.0", "Copyright (c) the Boost project contributors"),
    ("Papirus icon theme", "The icons of the demo applications", "GNU General Public License 3.0",
     "Copyright (c) 2016-2017 Alexey Varfolomeev, Sergei Eremenko and the Papirus contributors"),
    ("librsvg (rsvg-convert)", "Drawing the demo's icons as PNG files", "GNU Lesser General Public License 2 or later",
     "Copyright (c) 2000 Eazel, Inc. and the librsvg contributors"),
    ("XCB (libxcb, xcb-util-wm with EWMH and ICCCM, xcb-util-keysyms)", "The workspace of a real X server",
     "MIT/X11 License", "Copyright (c) 2001-2006 Bart Massey, Jamey Sharp and Josh Triplett, 2007-2008 Vincent Torri, "
     "and the XCB contributors"),
]


def escaped(text):
    out = []
    for character in text:
        if character in "\\{}":
            out.append("\\" + character)
        elif ord(character) > 127:
            out.append("\\u%d?" % ord(character))
        else:
            out.append(character)
    return "".join(out)


def document():
    lines = [r"{\rtf1\ansi\ansicpg1252\deff0",
             r"{\fonttbl{\f0\fswiss Helvetica;}}",
             r"\f0\fs24",
             r"{\b\fs28 Acknowledgements}\par\par",
             escaped("Vantory and its simulated desktop are built with the work of others. Thank you. "
                     "Each library is used under its licence, named below; the licence texts come with the libraries.") + r"\par"]
    for heading, libraries in (("In Vantory.app (Vantory and Lampwick), and in the desktop", IN_THE_BUNDLE),
                               ("In the desktop only", IN_THE_DESKTOP)):
        lines.append(r"\par{\b " + escaped(heading) + r"}\par")
        for name, use, licence, holders in libraries:
            lines.append(r"\par{\b " + escaped(name) + r"}\par")
            lines.append(escaped(use + ".") + r"\par")
            lines.append(escaped("Licence: " + licence + ".") + r"\par")
            lines.append(escaped(holders + ".") + r"\par")
    lines.append("}")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "Acknowledgements.rtf"), "w", encoding="ascii") as file:
        file.write(document())
