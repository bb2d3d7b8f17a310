// A stand-in for a screen App mounts: it shows the properties it was given
// and offers one button per callback, which hands `argsFor[callback]` to it.

// What a double's button hands to its callback, by callback name.
export const argsFor: Record<string, unknown[]> = {};

export function double(name: string) {
  return (props: Record<string, unknown>) => {
    const data: Record<string, unknown> = {};
    const callbacks: string[] = [];
    for (const [key, value] of Object.entries(props)) {
      if (typeof value === "function") callbacks.push(key);
      else data[key] = value;
    }
    return (
      <section data-screen={name} data-props={JSON.stringify(data)}>
        {callbacks.map((key) => (
          <button
            key={key}
            type="button"
            onClick={() => (props[key] as (...a: unknown[]) => void)(...(argsFor[key] ?? []))}
          >
            {`${name}.${key}`}
          </button>
        ))}
      </section>
    );
  };
}
