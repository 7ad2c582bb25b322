// A deep reactive record, as the frame holds its configuration: views change it in place and re-render.
export function reactive(value) {
  const box = $state({ value });
  return box.value;
}
