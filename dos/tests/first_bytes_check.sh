#!/usr/bin/env bash
# The start-up's first bytes, from the entry at 100h up to dos_start_386 (the
# end of the CPU test), disassembled as 8086 code, hold only 8086 instructions:
# no 32-bit register or addressing, no FS or GS, no 0Fh opcode, and nothing
# beyond the 8086's mnemonics (the 80186's push of a number or shift by a count
# among them).
#
#     first_bytes_check.sh PROGRAM.COM PROGRAM.MAP
set -euo pipefail
export LC_ALL=C
program=$1 map=$2
end=$(awk '$NF == "dos_start_386" { print $1; exit }' "$map")
if [ -z "$end" ]; then
  echo "FAILED: no dos_start_386 in $map"
  exit 1
fi
code=$(objdump -D -b binary -m i8086 --adjust-vma=0x100 --stop-address=$((0x$end)) "$program" |
  awk -F'\t' 'NF >= 3 { print $3 }')
echo "$code"
allowed='^(mov|sub|add|and|or|xor|cmp|test|shl|shr|inc|dec|push|pop|pushf|popf|int|iret|jmp|je|jne|jb|jae|jbe|ja|jz|jnz)$'
bad=0
while read -r mnemonic operands; do
  if ! [[ $mnemonic =~ $allowed ]]; then
    echo "FAILED: not an 8086 instruction here: $mnemonic $operands"
    bad=1
  elif [[ $operands =~ %e|%fs|%gs|%cr ]]; then
    echo "FAILED: a 386 operand: $mnemonic $operands"
    bad=1
  elif [[ $mnemonic == push && $operands == \$* ]] ||
    [[ $mnemonic =~ ^sh[lr]$ && $operands == \$* ]]; then
    echo "FAILED: an 80186 form: $mnemonic $operands"
    bad=1
  fi
done <<<"$code"
count=$(grep -c . <<<"$code")
if [ "$count" -lt 20 ]; then
  echo "FAILED: only $count instructions before dos_start_386"
  bad=1
fi
echo "$count instructions before dos_start_386, all 8086 code"
exit "$bad"
