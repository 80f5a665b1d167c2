#!/usr/bin/python3
"""Writes resources/DefaultCPListInfo.txt, the company list the paper waybill page shows until the
service sends its own, from the table scripts/default-cp-list.tsv (cp_code, provider_code, cp_name,
tab-separated; lines starting with "#" are comments). Version 0, so any list of the service replaces it.
Run from anywhere; the output is the same on every run."""
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main():
    rows = []
    for line in (ROOT / "scripts" / "default-cp-list.tsv").read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        cp_code, provider_code, cp_name = line.split("\t")
        rows.append({"cp_code": cp_code, "provider_code": provider_code, "cp_name": cp_name})
    out = ROOT / "resources" / "DefaultCPListInfo.txt"
    out.write_text(json.dumps({"version": 0, "cp_list": rows}, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print(out)


if __name__ == "__main__":
    main()
