import { useTranslation } from 'react-i18next';
import { useDialog } from '../app/dialog.jsx';
import { useTheme } from '../app/theme.jsx';
import { CrossIcon } from './icons.jsx';

export function SettingsDialog() {
  const { t } = useTranslation();
  const { closeDialog } = useDialog();
  const { theme, onChangeTheme } = useTheme();
  return (
    <div className="p-6">
      <div className="mb-4 flex items-center justify-between">
        <h2 className="text-lg font-bold">{t('Setting')}</h2>
        <button type="button" aria-label={t('Close')} data-testid="close" className="btn btn-ghost btn-sm" onClick={() => closeDialog('setting')}><CrossIcon /></button>
      </div>
      <p className="mb-2" style={{ color: '#8A9AA7' }}>{t('Theme Settings')}</p>
      <div className="flex gap-6">
        {[['light', 'Light'], ['dark', 'Dark']].map(([value, label]) => (
          <label key={value} className="flex cursor-pointer items-center gap-2">
            <input type="radio" name="theme" className="radio radio-primary" value={value}
              checked={theme === value} onChange={() => onChangeTheme(value)} />
            {t(label)}
          </label>
        ))}
      </div>
    </div>
  );
}
