"""Audits a DXF file with ezdxf as a CAD program would check it, and lists what it draws.

Usage: audit_dxf.py FILE. Prints the audit's errors and fixes, the encoding, then one line
per entity: POINT<TAB>layer<TAB>x<TAB>y<TAB>z or TEXT<TAB>layer<TAB>text. Exits 1 when the
audit found an error or had to fix anything, 2 when the file could not be read.
"""
import sys

import ezdxf


def main():
    try:
        doc = ezdxf.readfile(sys.argv[1])
    except (IOError, ezdxf.DXFStructureError) as error:
        print(f"cannot read: {error}")
        return 2
    auditor = doc.audit()
    for error in auditor.errors:
        print(f"error: {error.message}")
    for fix in auditor.fixes:
        print(f"fix: {fix.message}")
    print(f"version {doc.dxfversion} encoding {doc.encoding}")
    for entity in doc.modelspace():
        kind = entity.dxftype()
        if kind == "POINT":
            x, y, z = entity.dxf.location
            print(f"POINT\t{entity.dxf.layer}\t{x!r}\t{y!r}\t{z!r}")
        elif kind == "TEXT":
            print(f"TEXT\t{entity.dxf.layer}\t{entity.dxf.text}")
        else:
            print(f"other: {kind}")
    return 1 if auditor.has_errors or auditor.has_fixes else 0


if __name__ == "__main__":
    sys.exit(main())
