// A select list of files that ends in an entry for choosing one from disk.
// Its value is the chosen path; the disk entry opens the picker and leaves
// the list as it was until a file comes back.
import type { ChangeEvent } from "react";

// Never a path: a path has no NUL in it.
const FROM_DISK = "\u0000disk";

export interface PathOption {
  path: string;
  label: string;
}

export interface PathListProps {
  id?: string;
  className: string;
  ariaLabel?: string;
  value: string | null;
  options: PathOption[];
  emptyLabel: string; // the first entry while no file is chosen
  diskLabel: string;
  onChoose: (path: string) => void;
  onDisk: () => void;
}

export function PathList({ id, className, ariaLabel, value, options, emptyLabel, diskLabel, onChoose, onDisk }: PathListProps) {
  const change = (event: ChangeEvent<HTMLSelectElement>) => {
    const chosen = event.target.value;
    if (chosen === FROM_DISK) onDisk();
    else if (chosen !== "") onChoose(chosen);
  };
  return (
    <select id={id} className={className} aria-label={ariaLabel} value={value ?? ""} onChange={change}>
      {value === null && <option value="">{emptyLabel}</option>}
      {options.map((option) => (
        <option key={option.path} value={option.path}>
          {option.label}
        </option>
      ))}
      <option value={FROM_DISK}>{diskLabel}</option>
    </select>
  );
}
