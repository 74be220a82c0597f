#!/usr/bin/env bash
# Peak memory and time of the quorvel executable on input shaped to hurt it:
# a long line with many findings, Markdown made of tiny blocks, a wide table,
# a finding every few bytes, Markdown blocks that cannot be cut, a slow rule
# pattern, a diff where most lines changed and a long enable list.
# Each row is one run of `quorvel --no-ai` under /usr/bin/time.
#
#   bench/hostile_shapes.sh build/release/cli/quorvel
set -euo pipefail
binary="$(realpath "${1:?usage: hostile_shapes.sh QUORVEL_BINARY}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/xdg" XDG_CACHE_HOME="$work/xdg-cache" NO_COLOR=1 CI=1
mkdir -p "$HOME"
cd "$work"

# Prints "name  input-bytes  seconds  peak-KB" for one run; the exit status of
# quorvel (1 when findings fail the run) is not an error here.
measure() {
  local name="$1" input="$2"
  shift 2
  # A cap on address space, so a regression cannot take the machine down with it.
  ( ulimit -v 8000000; /usr/bin/time -o "$work/time" -f "%e %M" "$binary" "$@" > /dev/null 2> /dev/null ) || true
  printf '%-40s %10s bytes  %6s s  %8s KB\n' "$name" "$(stat -c %s "$input")" $(tail -1 "$work/time")
}

python3 - <<'PY'
s = "It is important to note that we delve into this. "
open("long_line.txt", "w").write(s * (200_000 // len(s)) + "\n")
open("cr_only.txt", "w").write((s + "\r") * (200_000 // len(s)))
open("tiny_blocks.md", "w").write("h\n\n" * 3_000_000)
open("tiny_blocks.txt", "w").write("h\n\n" * 3_000_000)
open("headings.md", "w").write("".join(f"# h{i}\n" for i in range(1_000_000)))
open("long_rows.md", "w").write("|a|\n|-|\n" + ("|" + "x|" * 65_000 + "\n") * 2)
row = "|" + "|".join(["x"] * 1000) + "|\n"
sep = "|" + "|".join(["-"] * 1000) + "|\n"
open("table.md", "w").write(row + sep + row * 999)
open("slow.txt", "w").write(("a" * 30 + "b\n\n") * 30_000)
open("dense_findings.txt", "w").write("a; b.\n" * 1_500_000)
open("long_paragraph.md", "w").write("a\n" * 3_000_000)
open("long_list.md", "w").write("- a\n" * 1_500_000)
open("long_quote.md", "w").write("> a\n" * 1_500_000)
open("quoted_paragraphs.md", "w").write("> a\n>\n" * 1_000_000)
open("item_paragraphs.md", "w").write("- a\n\n" + "  a\n\n" * 1_000_000)
open("nested_quote_paragraphs.md", "w").write("> > a\n> >\n" * 600_000)
open("marks_line.md", "w").write("*a* " * 1_500_000 + "\n")
open("many_changes.txt", "w").write("".join(f"Pursuant to clause {i}, the fee is due.\n" for i in range(40_000)))
import json, os
os.makedirs("names/.quorvel", exist_ok=True)
json.dump({"enable": [f"unknown-{i}" for i in range(160_000)]}, open("names/.quorvel/config.json", "w"))
open("names/memo.txt", "w").write("The fee is due.\n")
examples = "".join(f'  - bad: "Widget {i} is here."\n    good: "Gadget {i} is here."\n' for i in range(50_000))
open("examples.md", "w").write("---\nid: widgets\nengine: phrase\nmessage: Widgets.\nexamples:\n" + examples +
                               "patterns: ['\\bWidget\\b']\n---\n")
PY
mkdir -p slow/rules
printf 'name: slow\nversion: 0.1.0\n' > slow/style.yaml
printf -- "---\nid: runaway\nengine: phrase\nmessage: Runaway.\npatterns: ['(a+)+\$', '(?m)^(\\w+\\s*)+\$']\n---\n" > slow/rules/runaway.md

measure "long line, JSON (200 KB)" long_line.txt long_line.txt --format json
measure "CR-only line ends, JSON" cr_only.txt cr_only.txt --format json
measure "long line, full report" long_line.txt long_line.txt --format full
measure "plain text 'h\\n\\n' x 3M" tiny_blocks.txt tiny_blocks.txt --format json
measure "Markdown 'h\\n\\n' x 3M" tiny_blocks.md tiny_blocks.md --format json
measure "one million headings" headings.md headings.md --format json
measure "1000 x 1000 table" table.md table.md --format json
measure "table rows of 65,000 cells" long_rows.md long_rows.md --format json
measure "1.5 M findings, one every 6 bytes" dense_findings.txt dense_findings.txt --format json
measure "the same, pretty with --list" dense_findings.txt dense_findings.txt --list
measure "Markdown paragraph of 3 M lines" long_paragraph.md long_paragraph.md --markdown --format json
measure "Markdown list of 1.5 M items" long_list.md long_list.md --markdown --format json
measure "Markdown block quote of 1.5 M lines" long_quote.md long_quote.md --markdown --format json
measure "Markdown block quote of 1 M paragraphs" quoted_paragraphs.md quoted_paragraphs.md --markdown --format json
measure "Markdown list item of 1 M paragraphs" item_paragraphs.md item_paragraphs.md --markdown --format json
measure "nested Markdown quote of 600,000 paragraphs" nested_quote_paragraphs.md nested_quote_paragraphs.md --markdown --format json
measure "one Markdown line of 1.5 M inline marks" marks_line.md marks_line.md --markdown --format json
measure "pattern (a+)+\$ over 30,000 blocks" slow.txt slow.txt --rule-dir slow --format json
measure "--diff, 40,000 changed lines" many_changes.txt many_changes.txt --diff
measure "rules test, 50,000 examples" examples.md rules test examples.md
cd names
measure "enable list of 160,000 unknown names" .quorvel/config.json memo.txt --format json
