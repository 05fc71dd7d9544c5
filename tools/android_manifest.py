#!/usr/bin/env python3
"""Android's binary XML, as far as a package's AndroidManifest.xml needs it.

A package does not carry its manifest as text: the build tools compile it into
a chunked binary form (a string pool, a resource-id map and one chunk per XML
start or end). This module writes such a manifest for test and sample
packages, and reads the two facts the simulated phone acts on: the package
name and the target SDK level. Standard library only.

As a program it writes one manifest to standard output:
  android_manifest.py <package name> [target SDK] [--utf8]
"""

import struct
import sys

RES_STRING_POOL = 0x0001
RES_XML = 0x0003
RES_XML_START_NAMESPACE = 0x0100
RES_XML_END_NAMESPACE = 0x0101
RES_XML_START_ELEMENT = 0x0102
RES_XML_END_ELEMENT = 0x0103
RES_XML_RESOURCE_MAP = 0x0180

UTF8_FLAG = 0x100
NO_INDEX = 0xFFFFFFFF

TYPE_STRING = 0x03
TYPE_INT_DEC = 0x10

ANDROID_NS = "http://schemas.android.com/apk/res/android"
# The framework's resource ids of the attributes we write; real packages
# often strip the attribute names and keep only these.
ATTRIBUTE_IDS = {
    "versionCode": 0x0101021B,
    "minSdkVersion": 0x0101020C,
    "targetSdkVersion": 0x01010270,
}


def _chunk(kind, header, body):
    """A chunk: type, header size, total size, the rest of the header, the body."""
    return struct.pack("<HHI", kind, 8 + len(header), 8 + len(header) + len(body)) + header + body


def _string_pool(strings, utf8):
    offsets, data = [], b""
    for text in strings:
        offsets.append(len(data))
        if utf8:
            raw = text.encode("utf-8")
            assert len(text) < 0x80 and len(raw) < 0x80, "long strings are not written"
            data += bytes([len(text), len(raw)]) + raw + b"\0"
        else:
            raw = text.encode("utf-16-le")
            assert len(text) < 0x8000, "long strings are not written"
            data += struct.pack("<H", len(raw) // 2) + raw + b"\0\0"
    data += b"\0" * (-len(data) % 4)
    header_size = 28
    header = struct.pack("<IIIII", len(strings), 0, UTF8_FLAG if utf8 else 0,
                         header_size + 4 * len(strings), 0)
    return _chunk(RES_STRING_POOL, header, struct.pack("<%dI" % len(strings), *offsets) + data)


def encode_manifest(package, target_sdk=None, version_code=1, utf8=False):
    """The bytes of a compiled AndroidManifest.xml naming `package`, with a
    uses-sdk element when `target_sdk` is given."""
    # Attribute names with resource ids come first, in the order of the map.
    strings = ["versionCode", "minSdkVersion", "targetSdkVersion",
               "android", ANDROID_NS, "manifest", "package", "uses-sdk", package]
    index = {text: i for i, text in enumerate(strings)}
    resource_map = _chunk(RES_XML_RESOURCE_MAP, b"",
                          struct.pack("<3I", *(ATTRIBUTE_IDS[name] for name in strings[:3])))

    def node(kind, line, body):
        return _chunk(kind, struct.pack("<II", line, NO_INDEX), body)

    def attribute(ns, name, raw, data_type, data):
        return struct.pack("<IIIHBBI", ns, index[name], raw, 8, 0, data_type, data)

    def start(line, name, attributes):
        body = struct.pack("<IIHHHHHH", NO_INDEX, index[name], 20, 20, len(attributes), 0, 0, 0)
        return node(RES_XML_START_ELEMENT, line, body + b"".join(attributes))

    def end(line, name):
        return node(RES_XML_END_ELEMENT, line, struct.pack("<II", NO_INDEX, index[name]))

    ns = index[ANDROID_NS]
    namespace = struct.pack("<II", index["android"], ns)
    body = node(RES_XML_START_NAMESPACE, 1, namespace)
    body += start(1, "manifest", [
        attribute(ns, "versionCode", NO_INDEX, TYPE_INT_DEC, version_code),
        attribute(NO_INDEX, "package", index[package], TYPE_STRING, index[package]),
    ])
    if target_sdk is not None:
        body += start(2, "uses-sdk", [
            attribute(ns, "minSdkVersion", NO_INDEX, TYPE_INT_DEC, min(target_sdk, 14)),
            attribute(ns, "targetSdkVersion", NO_INDEX, TYPE_INT_DEC, target_sdk),
        ])
        body += end(2, "uses-sdk")
    body += end(3, "manifest")
    body += node(RES_XML_END_NAMESPACE, 3, namespace)
    return _chunk(RES_XML, b"", _string_pool(strings, utf8) + resource_map + body)


class ManifestError(ValueError):
    pass


def _strings(chunk):
    count, _styles, flags, start = struct.unpack_from("<IIII", chunk, 8)
    header_size = struct.unpack_from("<H", chunk, 2)[0]
    offsets = struct.unpack_from("<%dI" % count, chunk, header_size)
    strings = []
    for offset in offsets:
        at = start + offset
        if flags & UTF8_FLAG:
            # Two lengths, each one byte or two (high bit set): characters, then bytes.
            at += 2 if chunk[at] & 0x80 else 1
            length = chunk[at]
            if length & 0x80:
                length = ((length & 0x7F) << 8) | chunk[at + 1]
                at += 1
            at += 1
            strings.append(chunk[at:at + length].decode("utf-8", "replace"))
        else:
            length = struct.unpack_from("<H", chunk, at)[0]
            at += 2
            if length & 0x8000:
                length = ((length & 0x7FFF) << 16) | struct.unpack_from("<H", chunk, at)[0]
                at += 2
            strings.append(chunk[at:at + 2 * length].decode("utf-16-le", "replace"))
    return strings


def decode_manifest(data):
    """(package name, target SDK) of a compiled manifest; either is None when
    the manifest does not say. Raises ManifestError when it is not one."""
    try:
        kind, header_size, total = struct.unpack_from("<HHI", data, 0)
        if kind != RES_XML or total > len(data):
            raise ManifestError("not a binary XML document")
        strings, ids, package, target = [], [], None, None
        at = header_size
        while at + 8 <= total:
            kind, header_size, size = struct.unpack_from("<HHI", data, at)
            if size < 8 or at + size > total:
                raise ManifestError("a chunk runs past the end")
            chunk = data[at:at + size]
            if kind == RES_STRING_POOL:
                strings = _strings(chunk)
            elif kind == RES_XML_RESOURCE_MAP:
                ids = list(struct.unpack_from("<%dI" % ((size - header_size) // 4), chunk, header_size))
            elif kind == RES_XML_START_ELEMENT:
                _ns, name, attr_start, attr_size, count = struct.unpack_from("<IIHHH", chunk, header_size)
                element = strings[name] if name < len(strings) else None
                for i in range(count):
                    a_ns, a_name, raw, _size, _res0, data_type, value = struct.unpack_from(
                        "<IIIHBBI", chunk, header_size + attr_start + i * attr_size)
                    a_text = strings[a_name] if a_name < len(strings) else ""
                    a_id = ids[a_name] if a_name < len(ids) else None
                    if element == "manifest" and a_text == "package" and a_ns == NO_INDEX:
                        ref = raw if raw != NO_INDEX else (value if data_type == TYPE_STRING else NO_INDEX)
                        package = strings[ref] if ref < len(strings) else None
                    elif element == "uses-sdk" and (a_id == ATTRIBUTE_IDS["targetSdkVersion"]
                                                    or a_text == "targetSdkVersion"):
                        if data_type == TYPE_INT_DEC:
                            target = value
                        elif raw < len(strings) and strings[raw].isdigit():
                            target = int(strings[raw])
            at += size
        return package, target
    except (struct.error, IndexError) as e:
        raise ManifestError(str(e)) from e


def main(argv):
    if not argv or argv[0].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    target = int(argv[1]) if len(argv) > 1 and argv[1].isdigit() else None
    sys.stdout.buffer.write(encode_manifest(argv[0], target, utf8="--utf8" in argv))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
