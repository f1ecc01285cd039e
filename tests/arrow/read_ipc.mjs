// Reads Arrow IPC files with the JavaScript Arrow implementation and prints
// one JSON line per file: its fields ([name, type, nullable]), the number of
// metadata entries (schema and fields), record batches and rows, and each
// column's values. 64-bit integers print as decimal strings, non-finite
// floats as "NaN", "Infinity" or "-Infinity". A file that fails to read
// prints {"error": message}. Usage: node read_ipc.mjs FILE...
import { readFileSync } from 'node:fs';
import { tableFromIPC } from 'apache-arrow';

function cell(value) {
  if (value === null || value === undefined) return null;
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'number' && !Number.isFinite(value)) return String(value);
  return value;
}

function describe(path) {
  const table = tableFromIPC(readFileSync(path));
  const fields = table.schema.fields;
  let metadata = table.schema.metadata.size;
  for (const field of fields) metadata += field.metadata.size;
  const columns = fields.map((_, i) => {
    const column = table.getChildAt(i);
    const values = [];
    for (let row = 0; row < table.numRows; ++row) values.push(cell(column.get(row)));
    return values;
  });
  return {
    fields: fields.map((field) => [field.name, String(field.type), field.nullable]),
    metadata,
    batches: table.batches.length,
    rows: table.numRows,
    columns,
  };
}

for (const path of process.argv.slice(2)) {
  let line;
  try {
    line = JSON.stringify(describe(path));
  } catch (error) {
    line = JSON.stringify({ error: String(error && error.message ? error.message : error) });
  }
  process.stdout.write(line + '\n');
}
