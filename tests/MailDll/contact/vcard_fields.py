"""Reads a vCard with python3-vobject and prints each property on a line of its own, as the
reader understood it: NAME, TAB, the parameters (NAME=value,value joined by ";", sorted), TAB,
the value. Structured values (N, ADR, ORG) are printed component by component joined by " | ";
backslashes and line breaks inside values are printed as \\\\ and \\n. Exits non-zero when
the file does not parse as a single vCard."""
import sys

import vobject


def shown(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def value_of(line):
    value = line.value
    if line.name == "N":
        parts = [value.family, value.given, value.additional, value.prefix, value.suffix]
    elif line.name == "ADR":
        parts = [value.box, value.extended, value.street, value.city, value.region, value.code,
                 value.country]
    elif isinstance(value, list):
        parts = value
    else:
        return shown(value)
    return " | ".join(shown(",".join(p) if isinstance(p, list) else p) for p in parts)


def main(path):
    with open(path, encoding="utf-8", newline="") as stream:
        card = vobject.readOne(stream.read())
    if card.name != "VCARD":
        sys.exit("not a vCard")
    for line in card.getChildren():
        parameters = ";".join(
            name + "=" + ",".join(values) for name, values in sorted(line.params.items()))
        print(line.name + "\t" + parameters + "\t" + value_of(line))


if __name__ == "__main__":
    main(sys.argv[1])
