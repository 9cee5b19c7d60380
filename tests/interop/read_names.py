"""Reads a written file with Python's own readers and lists the names it holds.

Usage: read_names.py dxf|geojson|kml FILE. Prints one line per point: the name's UTF-8
bytes in hex, a tab, the code's (the layer's for DXF) in hex. DXF: ezdxf.readfile, each TEXT's
value through ezdxf's caret decoding; GeoJSON: the json module, strict (no control character
unescaped, no NaN); KML: ElementTree. Exits 2 when the file cannot be read.
"""
import json
import sys
import xml.etree.ElementTree as ElementTree


def hexed(text):
    return text.encode("utf-8", "surrogateescape").hex().upper()


def dxf_names(path):
    import ezdxf
    from ezdxf.tools.text import caret_decode

    doc = ezdxf.readfile(path)
    for entity in doc.modelspace():
        if entity.dxftype() == "TEXT":
            yield caret_decode(entity.dxf.text), entity.dxf.layer


def geojson_names(path):
    def no_constant(name):
        raise ValueError(f"not JSON: {name}")

    with open(path, "rb") as file:
        doc = json.loads(file.read().decode("utf-8", "strict"), strict=True, parse_constant=no_constant)
    for feature in doc["features"]:
        yield feature["properties"]["name"], feature["properties"]["code"]


def kml_names(path):
    ns = {"kml": "http://www.opengis.net/kml/2.2"}
    for placemark in ElementTree.parse(path).getroot().iter("{http://www.opengis.net/kml/2.2}Placemark"):
        name = placemark.find("kml:name", ns).text or ""
        code = placemark.find("kml:ExtendedData/kml:Data/kml:value", ns).text or ""
        yield name, code


def main():
    readers = {"dxf": dxf_names, "geojson": geojson_names, "kml": kml_names}
    try:
        for name, code in readers[sys.argv[1]](sys.argv[2]):
            print(f"{hexed(name)}\t{hexed(code)}")
    except Exception as error:  # any reader's refusal is the finding
        print(f"cannot read: {type(error).__name__}: {error}")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
