import { createContext, useCallback, useContext, useMemo, useState } from 'react';

const DialogContext = createContext(null);
export const useDialog = () => useContext(DialogContext);

// An ordered stack of open dialogs; the same id may be open twice, closing removes all of them.
export function DialogProvider({ children }) {
  const [dialogs, setDialogs] = useState([]);
  const openDialog = useCallback((dialog) => setDialogs((list) => [...list, { ...dialog, open: true }]), []);
  const closeDialog = useCallback((id) => setDialogs((list) => list.filter((d) => d.id !== id)), []);
  const value = useMemo(() => ({ openDialog, closeDialog }), [openDialog, closeDialog]);
  return (
    <DialogContext.Provider value={value}>
      {children}
      {dialogs.map((dialog, index) => (
        <div key={`${dialog.id}-${index}`} className="modal modal-open" role="dialog" data-dialog={dialog.id}>
          <div className="modal-box p-0">{dialog.content}</div>
        </div>
      ))}
    </DialogContext.Provider>
  );
}
